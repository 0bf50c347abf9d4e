// Reads the status, lists the roles, and sets the ACL from a JSON file
// (an array of {"name", "value1", "value2"}) under exclusive use.
//   admin_example HOST ACL.json
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <talvane_admin.hpp>
#include <vector>

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: admin_example HOST ACL.json\n";
    return 2;
  }
  talvane::admin::Client client{argv[1]};

  auto status = client.all_statuses();
  std::cout << "status word " << status.word << ": bit 0 = " << status.bit0
            << ", bits 1-2 = " << status.bits1_to_2 << ", bit 3 = " << status.bit3 << '\n';
  for (const auto& role : client.roles())
    std::cout << "role " << role.name << ": " << role.value1 << ", " << role.value2 << '\n';

  std::vector<talvane::admin::AclEntry> acl;
  for (const auto& e : nlohmann::json::parse(std::ifstream(argv[2])))
    acl.push_back({e.at("name").get<std::string>(), e.at("value1").get<int32_t>(),
                   e.at("value2").get<int32_t>()});
  {
    auto lock = client.take_exclusive_use();  // given back at the end of the block
    client.set_acl(acl);
  }
  std::cout << "ACL set: " << client.acl().size() << " entries\n";
  return 0;
} catch (const talvane::admin::Error& e) {
  std::cerr << e.code() << ": " << e.what() << '\n';
  return 1;
} catch (const std::exception& e) {
  std::cerr << e.what() << '\n';
  return 2;
}
