// The ACL files acl set reads, CSV (fuzz_acl_csv) or JSON (fuzz_acl_json):
// any bytes are refused with a reason or read into sendable entries, and
// what was read comes back the same through the console's own writers
// (CSV fields, and the JSON that keeps bytes that are not UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry_input.h"
#include "texts.h"

namespace {

constexpr size_t kNameLimit = 63;

void same_or_abort(const std::vector<console::InputEntry>& a,
                   const std::vector<console::InputEntry>& b) {
  if (a.size() != b.size()) std::abort();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].value1 != b[i].value1 || a[i].value2 != b[i].value2)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
#ifdef TALVANE_FUZZ_CSV
  text = "#\n" + text;  // never taken for JSON
#endif
  std::vector<console::InputEntry> entries;
  std::string error;
  if (!console::read_entries(text, kNameLimit, true, &entries, &error)) {
    if (error.empty() || !entries.empty()) std::abort();
    return 0;
  }
  for (const auto& e : entries)
    if (e.name.empty() || e.name.size() > kNameLimit || e.name.find('\0') != std::string::npos)
      std::abort();
  if (entries.empty()) return 0;

  std::string csv;
  for (const auto& e : entries)
    csv += console::csv_field(e.name) + "," + std::to_string(e.value1) + "," +
           std::to_string(e.value2) + "\n";
  std::vector<console::InputEntry> again;
  if (!console::read_entries(csv, kNameLimit, false, &again, &error)) std::abort();
  same_or_abort(entries, again);

  console::Json list = console::Json::array();
  for (const auto& e : entries) {
    console::Json item = console::Json::object();
    console::put_text(item, "name", e.name);
    item["value1"] = e.value1;
    item["value2"] = e.value2;
    list.push_back(item);
  }
  again.clear();
  if (!console::read_entries(console::Json({{"entries", list}}).dump(), kNameLimit, false, &again,
                             &error))
    std::abort();
  same_or_abort(entries, again);
  return 0;
}
