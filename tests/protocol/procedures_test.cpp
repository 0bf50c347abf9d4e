#include "protocol/procedures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Procedures, TableEntriesAreConsistent) {
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  EXPECT_EQ(count, 41u);
  std::set<uint32_t> numbers;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& p = table[i];
    numbers.insert(p.number);
    std::string name = p.name;
    ASSERT_GT(name.size(), 3u);
    EXPECT_EQ(name.substr(name.size() - 3), "_V1");
    EXPECT_EQ(std::string(talvane::null_handle_text(p)),
              name.substr(0, name.size() - 3) + ":Client Handle=(nil)!");
    EXPECT_EQ(talvane::procedure_info(p.number), &p);
  }
  EXPECT_EQ(numbers.size(), count);
  for (uint32_t gap : {0u, 15u, 16u, 41u, 42u, 46u, 1000u})
    EXPECT_EQ(talvane::procedure_info(gap), nullptr);
}

TEST(Procedures, CredentialColumn) {
  for (uint32_t n : {28u, 31u, 32u, 33u, 34u, 37u, 40u})
    EXPECT_FALSE(talvane::procedure_info(n)->credentials) << n;
  for (uint32_t n : {1u, 4u, 29u, 30u, 35u, 36u, 38u, 45u})
    EXPECT_TRUE(talvane::procedure_info(n)->credentials) << n;
  EXPECT_STREQ(talvane::procedure_info(4)->name, "StartRPCTalvane_V1");
  EXPECT_STREQ(talvane::null_handle_text(*talvane::procedure_info(1)),
               "GetTalvaneSystemAccountFromRegistry:Client Handle=(nil)!");
}

TEST(Procedures, TimeoutColumn) {
  const std::set<uint32_t> hour = {4, 5, 8, 9, 10, 13, 14, 21, 43, 44};
  const std::set<uint32_t> fiveMinutes = {29, 30, 31, 32, 35, 36, 37};
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = table[i].number;
    const int32_t want = hour.count(n) ? 3600 : fiveMinutes.count(n) ? 300 : n == 20 ? 600 : 0;
    EXPECT_EQ(table[i].timeoutSeconds, want) << n;
  }
}

}  // namespace
