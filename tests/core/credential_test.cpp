/*
 * Checks the credential encoder against fixed Base64 results, at its length limit and on refused
 * input, then the helper that grows a heap buffer. The length argument works both ways: encode()
 * passes the limit in and gets back the encoded length without the NUL, or 0 on failure. encode()
 * also expects the return value and that length to agree on every call.
 */
#include "core/credential.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Case {
  std::string name;
  std::string encoded;  // empty: the encoding fails
};

std::string encode(const std::string& name, uint32_t limit, uint32_t* length) {
  char out[300];
  std::memset(out, 'x', sizeof out);
  *length = limit;
  int ok = talvane_admin_encode_credential(name.c_str(), static_cast<uint32_t>(name.size()), out,
                                           length);
  EXPECT_EQ(ok != 0, *length != 0);
  return out;
}

TEST(Credential, EncodesLikeStandardBase64) {
  const Case cases[] = {
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"WORKGROUP", "V09SS0dST1VQ"},
      {"\xC3\xA9t\xC3\xA9", "w6l0w6k="},  // bytes outside ASCII, as they stand
      {std::string("\xFF\xFE\x80", 3), "//6A"},
  };
  for (const Case& c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(encode(c.name, 255, &length), c.encoded) << c.name;
    EXPECT_EQ(length, c.encoded.size());
  }
}

TEST(Credential, LimitOf255) {
  uint32_t length = 0;
  // 189 bytes are 63 groups of three, so 63 * 4 = 252 characters; 190 bytes need a 64th group, 256
  // characters, which is over 255.
  std::string encoded = encode(std::string(189, 'u'), 255, &length);
  EXPECT_EQ(length, 252u);
  EXPECT_EQ(encoded.size(), 252u);

  EXPECT_EQ(encode(std::string(190, 'u'), 255, &length), "");
  EXPECT_EQ(length, 0u);
}

TEST(Credential, FailuresLeaveOutEmpty) {
  uint32_t length = 0;
  EXPECT_EQ(encode("", 255, &length), "");
  EXPECT_EQ(length, 0u);

  // The character at `length` must be the NUL.
  char out[16] = "zzz";
  uint32_t limit = 10;
  EXPECT_EQ(talvane_admin_encode_credential("abcd", 3, out, &limit), 0);
  EXPECT_EQ(limit, 0u);
  EXPECT_EQ(out[0], '\0');
}

TEST(Credential, GrowKeepsContents) {
  char* block = nullptr;
  uint32_t capacity = 0;
  ASSERT_EQ(talvane_admin_grow_buffer(&block, &capacity, 4), 1);
  std::memcpy(block, "abc", 4);
  char* before = block;
  // A smaller request must leave the block where it is, while the growth to 64 may move it, so
  // only the contents are compared there.
  ASSERT_EQ(talvane_admin_grow_buffer(&block, &capacity, 2), 1);  // large enough already
  EXPECT_EQ(block, before);
  ASSERT_EQ(talvane_admin_grow_buffer(&block, &capacity, 64), 1);
  EXPECT_EQ(capacity, 64u);
  EXPECT_STREQ(block, "abc");
  std::free(block);
}

}  // namespace
