// Sample calls and replies of every procedure, encoded by the library's
// own record routines with distinct values, each with the field values a
// dissector must show for it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "oncrpc/xdr.h"
#include "pcap_writer.h"
#include "protocol/record_items.h"

namespace capture {

// The fields of one record as the dissector names them, each with its
// values in the order they appear.
class Fields {
 public:
  void add(const std::string& field, const std::string& value) {
    json_["talvane." + field].push_back(value);
  }
  void add(const std::string& field, int64_t value) { add(field, std::to_string(value)); }
  const nlohmann::json& json() const { return json_; }

 private:
  nlohmann::json json_ = nlohmann::json::object();
};

// Fills records with values nothing else in the file has, noting each as
// expected. Storage lives as long as the builder.
class Sample {
 public:
  explicit Sample(Fields& fields) : fields_(fields) {}

  int32_t integer(const std::string& name);
  int32_t integer(const std::string& name, int32_t value);
  int32_t* optional(const std::string& name);
  int32_t* optional(const std::string& name, int32_t value);
  int32_t* absent(const std::string& name);
  // An argument text with its NUL: sets *length (noted as lengthName when
  // given) and returns the bytes.
  char* text(const std::string& name, const std::string& value, uint32_t* length,
             const char* lengthName = nullptr);
  // A result text bounded by the optional item `lengthName`, which is
  // allocated here and set to the byte count.
  char* reply_text(const std::string& name, const std::string& value, int32_t** length,
                   const std::string& lengthName);
  // A packed list bounded like a result text: each entry ended by a NUL,
  // shown as the whole bytes and entry by entry.
  char* packed_list(const std::string& name, const std::vector<std::string>& entries,
                    int32_t** length, const std::string& lengthName);
  void credentials(talvane::CallerCredentials* c, const std::string& domain,
                   const std::string& user);
  char* name_field(const std::string& value, size_t size);  // a fixed char[size]
  Fields& fields() { return fields_; }

 private:
  char* keep(const std::string& bytes);
  Fields& fields_;
  std::deque<std::string> texts_;
  std::deque<int32_t> ints_;
};

// A record's bytes, or empty after an encoding failure.
Bytes encode(oncrpc::XdrProc routine, void* record);

// One call and its reply.
struct Exchange {
  uint32_t program = 0;
  uint32_t procedure = 0;
  Bytes arguments;
  Bytes results;
  Fields callFields;
  Fields replyFields;
};

// The sample exchange of an admin procedure, false when there is none.
bool admin_sample(uint32_t procedure, Exchange* out);

}  // namespace capture
