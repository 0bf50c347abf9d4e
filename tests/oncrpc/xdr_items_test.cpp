// XDR items against golden bytes, their limits, and the stream contract
// (truncation, chunked spans, the free direction).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oncrpc/big_endian.h"
#include "oncrpc/xdr.h"

using namespace oncrpc;

namespace {

using Bytes = std::vector<uint8_t>;

const XdrProc kChar = &xdr_char_element;
// xdr_int32 takes an int32_t pointer where XdrProc takes void*, hence the cast.
const XdrProc kInt32 = reinterpret_cast<XdrProc>(&xdr_int32);

// Runs `encode` on a new buffer and returns a copy of what it wrote, even after a failure. Tests
// of failing encodes pass `ok` and ignore the bytes.
Bytes encoded(const std::function<bool(XdrStream*)>& encode, bool* ok = nullptr) {
  XdrEncodeBuffer out;
  bool done = encode(out.stream());
  if (ok != nullptr) *ok = done;
  return Bytes(out.bytes(), out.bytes() + out.size());
}

// A record with one of everything that allocates or runs in bulk.
struct Sample {
  // The pointers start out null, which asks the decoder to allocate. It also lets xdr_free run on
  // a sample whose decode stopped early.
  char* name = nullptr;
  uint32_t nameLength = 0;
  char tag[37];
  int32_t* size = nullptr;
  // Held as char* because xdr_counted_array works on untyped storage. Readers copy the elements
  // out with memcpy.
  char* values = nullptr;  // int32 elements
  uint32_t valueCount = 0;
  int16_t option = 0;
};

// One procedure serves to encode, decode and free; the stream's direction decides which. The order
// of the calls is the order on the wire, and && stops at the first failure, leaving the later
// fields as they were.
int xdr_sample(XdrStream* xs, void* p) {
  Sample* s = static_cast<Sample*>(p);
  return xdr_counted_bytes(xs, &s->name, &s->nameLength, 64) &&
         xdr_fixed_vector(xs, s->tag, sizeof s->tag, 1, kChar) &&
         xdr_optional_int32(xs, &s->size) &&
         xdr_counted_array(xs, &s->values, &s->valueCount, 16, sizeof(int32_t), kInt32, 0) &&
         xdr_int16(xs, &s->option);
}

// Built by hand, without the XDR procedures under test, so that it can judge them. It comes to 188
// bytes: 12 for the name, 148 for the 37 tag characters and 28 for the rest.
Bytes sample_bytes() {
  Bytes b = {0, 0, 0, 6, 'r', 'e', 'c', 'o', 'r', 'd', 0, 0};
  for (int i = 0; i < 37; ++i) {
    // Even places hold -i and odd places a letter: 2 gives -2, on the wire FF FF FF FE, and 3
    // gives 'd', 00 00 00 64. The signed char cast keeps the sign extension the same where plain
    // char is unsigned.
    int32_t c = static_cast<signed char>(i % 2 ? 'a' + i % 26 : -i);
    oncrpc::append_be32(b, static_cast<uint32_t>(c));
  }
  Bytes rest = {0,    0,    0,    1,    0, 0, 0x12, 0x34,                          // optional size
                0,    0,    0,    3,    0, 0, 0,    1,    0xFF, 0xFF, 0xFF, 0xFE,  // 3 values
                0x7F, 0xFF, 0xFF, 0xFF,                                            //
                0xFF, 0xFF, 0x80, 0x00};                                           // option -32768
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A failed ASSERT returns from this helper alone, so callers still reach their xdr_free.
void expect_sample(const Sample& s) {
  ASSERT_EQ(s.nameLength, 6u);
  EXPECT_EQ(std::string(s.name, 6), "record");
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(s.tag[i], static_cast<char>(i % 2 ? 'a' + i % 26 : -i)) << i;
  }
  ASSERT_NE(s.size, nullptr);
  EXPECT_EQ(*s.size, 0x1234);
  ASSERT_EQ(s.valueCount, 3u);
  int32_t values[3];
  std::memcpy(values, s.values, sizeof values);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], -2);
  EXPECT_EQ(values[2], INT32_MAX);
  EXPECT_EQ(s.option, -32768);
}

// --- golden bytes -------------------------------------------------------

struct GoldenCase {
  const char* name;
  std::function<bool(XdrStream*)> encode;
  Bytes wire;
  // Decodes from the stream and checks the value.
  std::function<bool(XdrStream*)> decode;
};

// The cases serve both the round trip and the truncation test. A decode function therefore has to
// return false on short input, without a failed assertion, and release whatever it allocated
// whether it succeeds or not.
std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  cases.push_back({"int32 -1",
                   [](XdrStream* xs) {
                     int32_t v = -1;
                     return xdr_int32(xs, &v) != 0;
                   },
                   {0xFF, 0xFF, 0xFF, 0xFF},
                   [](XdrStream* xs) {
                     int32_t v = 0;
                     return xdr_int32(xs, &v) && v == -1;
                   }});
  cases.push_back({"uint32 bytes in order",
                   [](XdrStream* xs) {
                     uint32_t v = 0x01020304;
                     return xdr_uint32(xs, &v) != 0;
                   },
                   {1, 2, 3, 4},
                   [](XdrStream* xs) {
                     uint32_t v = 0;
                     return xdr_uint32(xs, &v) && v == 0x01020304;
                   }});
  cases.push_back({"int16 -1 sign-extended",
                   [](XdrStream* xs) {
                     int16_t v = -1;
                     return xdr_int16(xs, &v) != 0;
                   },
                   {0xFF, 0xFF, 0xFF, 0xFF},
                   [](XdrStream* xs) {
                     int16_t v = 0;
                     return xdr_int16(xs, &v) && v == -1;
                   }});
  cases.push_back({"int16 1",
                   [](XdrStream* xs) {
                     int16_t v = 1;
                     return xdr_int16(xs, &v) != 0;
                   },
                   {0, 0, 0, 1},
                   [](XdrStream* xs) {
                     int16_t v = 0;
                     return xdr_int16(xs, &v) && v == 1;
                   }});
  cases.push_back({"char",
                   [](XdrStream* xs) {
                     char c = 'A';
                     return xdr_char(xs, &c) != 0;
                   },
                   {0, 0, 0, 0x41},
                   [](XdrStream* xs) {
                     char c = 0;
                     return xdr_char(xs, &c) && c == 'A';
                   }});
  cases.push_back({"char with the high bit sign-extended",
                   [](XdrStream* xs) {
                     // As a signed char this is -16, so the three upper bytes of the unit are FF.
                     char c = '\xF0';
                     return xdr_char(xs, &c) != 0;
                   },
                   {0xFF, 0xFF, 0xFF, 0xF0},
                   [](XdrStream* xs) {
                     char c = 0;
                     return xdr_char(xs, &c) && c == '\xF0';
                   }});
  cases.push_back({"counted bytes ABCD NUL, max 5",
                   [](XdrStream* xs) {
                     char text[] = "ABCD";
                     char* p = text;
                     // The count includes the NUL because counted bytes have no terminator of
                     // their own. Five bytes are then padded with three zeros to a multiple of 4.
                     uint32_t n = 5;
                     return xdr_counted_bytes(xs, &p, &n, 5) != 0;
                   },
                   {0, 0, 0, 5, 0x41, 0x42, 0x43, 0x44, 0, 0, 0, 0},
                   [](XdrStream* xs) {
                     // Null makes the decoder allocate the bytes, and the caller frees them.
                     char* p = nullptr;
                     uint32_t n = 0;
                     bool ok = xdr_counted_bytes(xs, &p, &n, 5) && n == 5 &&
                               std::memcmp(p, "ABCD", 5) == 0;
                     // Comes after the comparison that reads the bytes, and does nothing if the
                     // pointer is still null.
                     std::free(p);
                     return ok;
                   }});
  cases.push_back({"optional absent",
                   [](XdrStream* xs) {
                     // A null pointer is encoded as the presence word 0 with nothing after it.
                     int32_t* p = nullptr;
                     return xdr_optional_int32(xs, &p) != 0;
                   },
                   {0, 0, 0, 0},
                   [](XdrStream* xs) {
                     int32_t* p = nullptr;
                     return xdr_optional_int32(xs, &p) && p == nullptr;
                   }});
  cases.push_back({"optional int32 present",
                   [](XdrStream* xs) {
                     int32_t v = 7;
                     // Points at a local, which is fine for encoding since nothing is allocated or
                     // freed.
                     int32_t* p = &v;
                     return xdr_optional_int32(xs, &p) != 0;
                   },
                   {0, 0, 0, 1, 0, 0, 0, 7},
                   [](XdrStream* xs) {
                     int32_t* p = nullptr;
                     bool ok = xdr_optional_int32(xs, &p) && p != nullptr && *p == 7;
                     std::free(p);
                     return ok;
                   }});
  cases.push_back({"counted array of 3 int32",
                   [](XdrStream* xs) {
                     int32_t v[3] = {1, -2, 3};
                     char* p = reinterpret_cast<char*>(v);
                     uint32_t n = 3;
                     return xdr_counted_array(xs, &p, &n, 3, 4, kInt32, 0) != 0;
                   },
                   {0, 0, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3},
                   [](XdrStream* xs) {
                     char* p = nullptr;
                     uint32_t n = 0;
                     bool ok = xdr_counted_array(xs, &p, &n, 3, 4, kInt32, 0) && n == 3;
                     int32_t v[3] = {0, 0, 0};
                     // Copied out only after a successful decode and before the free, so the
                     // comparison below does not touch released memory.
                     if (ok) std::memcpy(v, p, sizeof v);
                     std::free(p);
                     return ok && v[0] == 1 && v[1] == -2 && v[2] == 3;
                   }});
  cases.push_back({"fixed vector of 4 chars",
                   [](XdrStream* xs) {
                     char v[4] = {'a', 'b', '\xFF', 'z'};
                     // Each char takes a whole 4-byte unit here, 16 bytes in all, whereas counted
                     // bytes are packed.
                     return xdr_fixed_vector(xs, v, 4, 1, kChar) != 0;
                   },
                   {0, 0, 0, 'a', 0, 0, 0, 'b', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'z'},
                   [](XdrStream* xs) {
                     char v[4] = {};
                     return xdr_fixed_vector(xs, v, 4, 1, kChar) &&
                            std::memcmp(v, "ab\xFFz", 4) == 0;
                   }});
  cases.push_back({"sample record",
                   [](XdrStream* xs) {
                     Sample s;
                     XdrStream ds;
                     Bytes wire = sample_bytes();
                     xdr_memory_decoder(&ds, wire.data(), wire.size());
                     // Decodes the golden bytes first to get a filled sample, then encodes that
                     // one into the stream under test.
                     bool ok = xdr_sample(&ds, &s) && xdr_sample(xs, &s);
                     xdr_free(&xdr_sample, &s);
                     return ok;
                   },
                   sample_bytes(),
                   [](XdrStream* xs) {
                     Sample s;
                     bool ok = xdr_sample(xs, &s);
                     // Checked only after success, since a stopped decode leaves fields unset.
                     if (ok) expect_sample(s);
                     xdr_free(&xdr_sample, &s);
                     return ok;
                   }});
  return cases;
}

TEST(XdrGolden, EncodeGivesTheWireAndDecodeReadsItBack) {
  for (const GoldenCase& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(encoded(c.encode, &ok), c.wire);
    EXPECT_TRUE(ok);
    XdrStream xs;
    xdr_memory_decoder(&xs, c.wire.data(), c.wire.size());
    EXPECT_TRUE(c.decode(&xs));
    // Shows that the decode used up exactly the bytes of the item.
    EXPECT_EQ(xdr_memory_remaining(&xs), 0u);
  }
}

TEST(XdrGolden, EveryTruncationFailsWithoutReadingPastTheData) {
  for (const GoldenCase& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    // Stops short of the full length, which would decode.
    for (size_t n = 0; n < c.wire.size(); ++n) {
      // A heap block of exactly n bytes, so a read past it is caught.
      std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
      if (n > 0) std::memcpy(copy.get(), c.wire.data(), n);
      XdrStream xs;
      xdr_memory_decoder(&xs, copy.get(), n);
      EXPECT_FALSE(c.decode(&xs)) << "prefix " << n;
      // If the cursor had passed the end, the unsigned difference would wrap to a huge number and
      // fail here.
      EXPECT_LE(xdr_memory_remaining(&xs), n);
    }
  }
}

TEST(XdrItems, DecodeKeepsTheLowBitsOfWideUnits) {
  // The first unit is 0x00018000, whose low 16 bits are 0x8000, or -32768. The second is
  // 0x12345641, whose low byte is 0x41, 'A'. The upper bits are dropped without an error.
  const Bytes wire = {0x00, 0x01, 0x80, 0x00, 0x12, 0x34, 0x56, 0x41};
  XdrStream xs;
  xdr_memory_decoder(&xs, wire.data(), wire.size());
  int16_t s = 0;
  char c = 0;
  ASSERT_TRUE(xdr_int16(&xs, &s));
  ASSERT_TRUE(xdr_char(&xs, &c));
  EXPECT_EQ(s, -32768);
  EXPECT_EQ(c, 'A');
}

// --- limits -------------------------------------------------------------

TEST(XdrItems, CountsAboveTheMaximumFailBothWays) {
  char text[] = "ABCDEF";
  char* p = text;
  uint32_t n = 6;
  bool ok = true;
  // Six bytes against a maximum of 5. The data itself is present, so the limit is the only reason
  // to fail.
  encoded([&](XdrStream* xs) { return xdr_counted_bytes(xs, &p, &n, 5) != 0; }, &ok);
  EXPECT_FALSE(ok);

  int32_t values[4] = {1, 2, 3, 4};
  char* array = reinterpret_cast<char*>(values);
  uint32_t count = 4;
  encoded(
      [&](XdrStream* xs) { return xdr_counted_array(xs, &array, &count, 3, 4, kInt32, 0) != 0; },
      &ok);
  EXPECT_FALSE(ok);

  const Bytes bytesWire = {0, 0, 0, 6, 'A', 'B', 'C', 'D', 'E', 'F', 0, 0};
  XdrStream xs;
  xdr_memory_decoder(&xs, bytesWire.data(), bytesWire.size());
  char* out = nullptr;
  EXPECT_FALSE(xdr_counted_bytes(&xs, &out, &n, 5));
  // The refusal leaves the pointer null, so the test has nothing to free.
  EXPECT_EQ(out, nullptr);

  const Bytes arrayWire = {0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
  xdr_memory_decoder(&xs, arrayWire.data(), arrayWire.size());
  char* outArray = nullptr;
  EXPECT_FALSE(xdr_counted_array(&xs, &outArray, &count, 3, 4, kInt32, 0));
  EXPECT_EQ(outArray, nullptr);
}

TEST(XdrItems, EncodeOfMissingDataFails) {
  char* none = nullptr;
  // Within the maximum of 8, so it is the null pointer with a count above zero that makes both
  // encodes fail.
  uint32_t n = 3;
  bool ok = true;
  encoded([&](XdrStream* xs) { return xdr_counted_bytes(xs, &none, &n, 8) != 0; }, &ok);
  EXPECT_FALSE(ok);
  encoded([&](XdrStream* xs) { return xdr_counted_array(xs, &none, &n, 8, 4, kInt32, 0) != 0; },
          &ok);
  EXPECT_FALSE(ok);
}

// Pointers that are not null name the caller's own storage. The decoder must fill it and leave the
// pointer alone, and nothing is freed afterwards. The three items are read one after another from
// the same stream.
TEST(XdrItems, PresetDestinationsAreFilledInPlace) {
  const Bytes wire = {0, 0, 0, 3, 'x', 'y', 'z', 0,                  // bytes
                      0, 0, 0, 2, 0,   0,   0,   'p', 0, 0, 0, 'q',  // char array
                      0, 0, 0, 1, 0,   0,   0,   9};                 // optional
  XdrStream xs;
  xdr_memory_decoder(&xs, wire.data(), wire.size());
  // The dashes show how far the decoder writes: three bytes change, and neither the padding byte
  // nor a terminator is stored.
  char room[8] = "-------";
  char* p = room;
  uint32_t n = 0;
  ASSERT_TRUE(xdr_counted_bytes(&xs, &p, &n, sizeof room));
  EXPECT_EQ(p, room);
  EXPECT_EQ(n, 3u);
  EXPECT_STREQ(room, "xyz----");

  // Two wire units of 4 bytes become two neighbouring elements of 1 byte.
  char chars[4] = {};
  char* a = chars;
  ASSERT_TRUE(xdr_counted_array(&xs, &a, &n, 4, 1, kChar, 0));
  EXPECT_EQ(a, chars);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::string(chars, 2), "pq");

  int32_t value = 0;
  int32_t* v = &value;
  ASSERT_TRUE(xdr_optional_int32(&xs, &v));
  EXPECT_EQ(v, &value);
  EXPECT_EQ(value, 9);
}

TEST(XdrItems, CountedArrayRefusesAnAllocationThatOverflows) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "count * element size cannot overflow a 64-bit size";
  // The count is 0x10000 and so is the element size. Their product, 2^32, wraps to 0 in a 32-bit
  // size, and the maximum of UINT32_MAX leaves the overflow check as the one to refuse it.
  const Bytes wire = {0, 1, 0, 0, 0, 0, 0, 0};
  XdrStream xs;
  xdr_memory_decoder(&xs, wire.data(), wire.size());
  char* array = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(xdr_counted_array(&xs, &array, &count, UINT32_MAX, 0x10000, kInt32, 0));
  EXPECT_EQ(array, nullptr);
}

// --- stream contract -----------------------------------------------------

// Decodes over `data` exposing at most `chunk` bytes per refill, as a
// record stream exposes what has arrived.
struct ChunkedSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t chunk;
  int refills;

  // Called when the readable span is used up. It may expose fewer bytes than `need`, so the
  // decoder has to put a unit together from several spans. False means the data has ended.
  static bool refill(XdrStream* xs, size_t need) {
    ChunkedSource* s = static_cast<ChunkedSource*>(xs->ctx);
    EXPECT_GT(need, 0u);
    EXPECT_EQ(xs->cur, xs->end) << "refill while bytes were still readable";
    // Spans follow each other without gaps, so the end of the last one is where the next begins.
    // The stream starts with an empty span at `data`, which gives 0.
    s->pos = static_cast<size_t>(xs->end - s->data);
    if (s->pos == s->size) return false;
    // The smaller of the chunk and what is left: 188 bytes in chunks of 64 give spans of 64, 64
    // and 60.
    size_t n = s->size - s->pos < s->chunk ? s->size - s->pos : s->chunk;
    // The stream's pointers are not const because encoding uses them too. A decode only reads
    // through them.
    xs->cur = const_cast<uint8_t*>(s->data) + s->pos;
    xs->end = xs->cur + n;
    ++s->refills;
    return true;
  }
};

TEST(XdrStreamContract, DecodeAcrossSpansOfAnySize) {
  const Bytes wire = sample_bytes();
  // Chunks of 1, 2 and 3 split every unit or most of them, 5 and 7 move the split from unit to
  // unit, and 64 ends spans on unit boundaries.
  for (size_t chunk : {1u, 2u, 3u, 5u, 7u, 64u}) {
    SCOPED_TRACE(chunk);
    ChunkedSource source{wire.data(), wire.size(), 0, chunk, 0};
    // Current and end pointer are equal, so the very first read has to go through refill.
    XdrStream xs{kXdrDecode,
                 kNoteNone,
                 const_cast<uint8_t*>(wire.data()),
                 const_cast<uint8_t*>(wire.data()),
                 &ChunkedSource::refill,
                 &source,
                 nullptr,
                 nullptr};
    Sample s;
    ASSERT_TRUE(xdr_sample(&xs, &s));
    expect_sample(s);
    // The last span ended exactly at the end of the data.
    EXPECT_EQ(static_cast<size_t>(xs.end - wire.data()), wire.size());
    xdr_free(&xdr_sample, &s);
  }
}

TEST(XdrStreamContract, EncodeBufferGrowsAndKeepsItsFront) {
  // Four bytes are reserved in front of the encoded data. They count towards size() and have to
  // survive each time the buffer grows.
  XdrEncodeBuffer out(4);
  std::vector<char> text(3000);
  // Multiplying by 7 runs through all 256 byte values. At 19 the value is 133, or 0x85, which is
  // negative as a signed char and is expected as FF FF FF 85.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(xdr_fixed_vector(out.stream(), text.data(), 3000, 1, kChar));
  // 3000 chars of one unit each, plus the front, make 12004 bytes.
  ASSERT_EQ(out.size(), 4u + 4u * 3000u);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* unit = out.bytes() + 4 + 4 * i;
    uint8_t fill = static_cast<signed char>(text[i]) < 0 ? 0xFF : 0x00;
    ASSERT_EQ(unit[0], fill) << i;
    ASSERT_EQ(unit[2], fill) << i;
    ASSERT_EQ(unit[3], static_cast<uint8_t>(text[i])) << i;
  }
  // Drops the encoded data but keeps the reserved front, so the buffer can be filled again.
  out.reset();
  EXPECT_EQ(out.size(), 4u);
  EXPECT_FALSE(out.failed());
}

// A global because refill is a plain function pointer and cannot capture a local.
bool g_freeTouchedStream = false;
// Notes that it was called and reports the end of the data, so a stray read fails at once.
bool poisoned_refill(XdrStream*, size_t) {
  g_freeTouchedStream = true;
  return false;
}

TEST(XdrStreamContract, FreeReleasesEverythingWithoutTouchingTheStream) {
  const Bytes wire = sample_bytes();
  XdrStream xs;
  xdr_memory_decoder(&xs, wire.data(), wire.size());
  Sample s;
  ASSERT_TRUE(xdr_sample(&xs, &s));

  g_freeTouchedStream = false;
  // Filled in by hand to plant the poisoned refill. The span is empty, so any attempt to read
  // would have to call it.
  XdrStream fs{kXdrFree, kNoteNone, nullptr, nullptr, &poisoned_refill, nullptr, nullptr, nullptr};
  EXPECT_TRUE(xdr_sample(&fs, &s));
  EXPECT_FALSE(g_freeTouchedStream);
  // Free sets the pointers back to null, which is what makes the second free below possible.
  EXPECT_EQ(s.name, nullptr);
  EXPECT_EQ(s.size, nullptr);
  EXPECT_EQ(s.values, nullptr);
  // Free of what is already released is harmless.
  xdr_free(&xdr_sample, &s);
}

// The name comes before the option, so a record cut at the option fails when its name is already
// allocated.
int xdr_named(XdrStream* xs, void* p) {
  Sample* s = static_cast<Sample*>(p);
  return xdr_counted_bytes(xs, &s->name, &s->nameLength, 64) && xdr_int16(xs, &s->option);
}

TEST(XdrStreamContract, FailedDecodeReleasesWhatItAllocated) {
  // An array of two optional records that each own a name; the second is
  // cut short. Under LeakSanitizer a leak of any block fails the run.
  const Bytes wire = {0, 0, 0, 2,                                          // count
                      0, 0, 0, 1, 0, 0, 0, 2, 'h', 'i', 0, 0, 0, 0, 0, 5,  // first
                      0, 0, 0, 1, 0, 0, 0, 2, 'h', 'o', 0, 0};             // no option
  // Each array element is a pointer to a Sample kept as char*, so the element's address is a
  // char**. A lambda without captures converts to the plain function pointer needed here.
  XdrProc optionalNamed = [](XdrStream* xs, void* p) {
    return xdr_optional(xs, static_cast<char**>(p), sizeof(Sample), &xdr_named);
  };
  XdrStream xs;
  xdr_memory_decoder(&xs, wire.data(), wire.size());
  char* array = nullptr;
  uint32_t count = 0;
  // Five blocks may be live when the option is missing: the array, two records and two names. The
  // failing call has to release them itself, because the caller is left with a null pointer.
  EXPECT_FALSE(xdr_counted_array(&xs, &array, &count, 4, sizeof(char*), optionalNamed, 0));
  EXPECT_EQ(array, nullptr);

  // The same bytes with the option present decode, and free releases all.
  Bytes whole = wire;
  // Supplies the option word that the second record lacked.
  for (uint8_t b : {0, 0, 0, 6}) whole.push_back(b);
  xdr_memory_decoder(&xs, whole.data(), whole.size());
  // `array` is null again after the failure above, so this decode allocates a new one.
  ASSERT_TRUE(xdr_counted_array(&xs, &array, &count, 4, sizeof(char*), optionalNamed, 0));
  ASSERT_EQ(count, 2u);
  Sample* second = nullptr;
  // The elements are pointers stored in a char array, so the second one is copied out and not read
  // through a cast.
  std::memcpy(&second, array + sizeof(char*), sizeof second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second->name, second->nameLength), "ho");
  EXPECT_EQ(second->option, 6);
  XdrStream fs;
  xdr_free_stream(&fs);
  // The count from the decode tells the free pass how many elements to release, so it must still
  // be 2. The element procedure must also be the same, or the records and names would not be
  // reached.
  EXPECT_TRUE(xdr_counted_array(&fs, &array, &count, 4, sizeof(char*), optionalNamed, 0));
  EXPECT_EQ(array, nullptr);
}

}  // namespace
