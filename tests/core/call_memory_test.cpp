// Call memory: a reply's entries and texts take as much as the reply
// holds, never the caller's room, and a block of a size asked again is
// kept from one export to the next.
#include "core/call_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/call.h"
#include "oncrpc/big_endian.h"
#include "protocol/security_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the decode asked of its memory: the sizes, in order. `refuse`
// answers null, as when memory runs out.
std::vector<size_t> asked;
bool refuse = false;
alignas(8) char arena[4096];
void* recording_memory(size_t bytes) {
  asked.push_back(bytes);
  return refuse || bytes > sizeof arena ? nullptr : arena;
}

// A roles list reply of `count` entries whose count item says `countItem`.
Bytes roles_reply(uint32_t count, uint32_t countItem) {
  Bytes b;
  for (uint32_t w : {0u, 1u, countItem, count}) oncrpc::append_be32(b, w);
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 32; ++k) oncrpc::append_be32(b, k == 0 ? 'A' + i : 0);
    oncrpc::append_be32(b, i);
    oncrpc::append_be32(b, 7);
  }
  for (uint32_t w : {1u, count}) oncrpc::append_be32(b, w);
  return b;
}

TEST(CallMemory, ListEntriesTakeWhatTheReplyHolds) {
  const struct {
    const char* name;
    uint32_t entries;
    uint32_t room;
    bool refuse;
    bool decodes;
    std::vector<size_t> asked;
    uint32_t note;
  } cases[] = {
      {"three entries, a room of 65,536",
       3,
       65536,
       false,
       true,
       {3 * sizeof(RoleEntry)},
       oncrpc::kNoteNone},
      {"no entries", 0, 10, false, true, {}, oncrpc::kNoteNone},
      {"more than the room: refused before any memory",
       4,
       3,
       false,
       false,
       {},
       oncrpc::kNoteRoomExceeded},
      {"memory runs out", 3, 10, true, false, {3 * sizeof(RoleEntry)}, oncrpc::kNoteNoMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    refuse = c.refuse;
    const Bytes wire = roles_reply(c.entries, c.entries);
    const talvane::EntryListDecoding decoding{c.room, recording_memory};
    talvane::EntryListReply reply{};
    reply.kind = &talvane::kRoleEntries;
    reply.decoding = &decoding;
    oncrpc::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, wire.data(), wire.size());
    EXPECT_EQ(talvane::xdr_EntryListReply(&xs, &reply) != 0, c.decodes);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(xs.note, c.note);
    if (c.decodes && c.entries > 0) {
      EXPECT_EQ(reply.entries, arena);
      EXPECT_EQ(reinterpret_cast<const RoleEntry*>(arena)[2].name[0], 'C');
    }
    // The free pass leaves the memory alone (freeing it would be fatal).
    oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_EntryListReply>, &reply);
  }
  refuse = false;
}

TEST(CallMemory, ReplyTextTakesItsOwnLength) {
  const struct {
    const char* name;
    uint32_t length;
    uint32_t room;
    bool wanted;
    bool decodes;
    std::vector<size_t> asked;
  } cases[] = {
      {"five bytes, a room of 4,096", 5, 4096, true, true, {5}},
      {"an empty text", 0, 4096, true, true, {}},
      {"beyond the room: refused before any memory", 7, 4, true, false, {}},
      {"no buffer: skipped", 5, 4096, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    Bytes wire;
    oncrpc::append_be32(wire, c.length);
    for (uint32_t i = 0; i < (c.length + 3) / 4 * 4; ++i) wire.push_back(i < c.length ? 'x' : 0);
    int32_t bound = static_cast<int32_t>(c.length);
    char* text = nullptr;
    uint32_t count = 99;
    oncrpc::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, wire.data(), wire.size());
    EXPECT_EQ(talvane::xdr_reply_text(&xs, &text, &bound, c.room, &count,
                                      talvane::LengthOverRoom::kBytesDecide,
                                      c.wanted ? recording_memory : nullptr) != 0,
              c.decodes);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(count, c.decodes && c.wanted ? c.length : 0u);
    EXPECT_EQ(text, c.asked.empty() ? nullptr : arena);
  }
}

// Blocks of about the same size held outside call memory meanwhile keep
// the allocator from handing the same address out again, so an equal
// address is the kept block.
TEST(CallMemory, ABlockOfASizeAskedAgainIsKept) {
  constexpr size_t kSize = 100 * 1024;
  const struct {
    const char* name;
    size_t first;
    size_t again;
    bool kept;
  } cases[] = {
      {"the same size", kSize, kSize, true},
      {"half of it", kSize, kSize / 2, true},
      {"less than half", kSize, kSize / 2 - 1, false},
      {"more than it", kSize, kSize + 1, false},
      {"small blocks are not kept", 1024, 1024, false},
      {"blocks over 8 MiB are not kept", (size_t{8} << 20) + 1, (size_t{8} << 20) + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    talvane::release_kept_memory();
    void* first = talvane::call_memory(c.first);
    talvane::call_memory(16);  // a small block of the same export goes
    talvane::release_call_memory();
    std::vector<void*> fillers;  // the block's size with any header
    for (size_t extra = 0; extra <= 64; extra += 8) fillers.push_back(std::malloc(c.first + extra));
    void* again = talvane::call_memory(c.again);
    EXPECT_EQ(again == first, c.kept);
    talvane::release_call_memory();
    for (void* filler : fillers) std::free(filler);
  }
  talvane::release_kept_memory();
}

}  // namespace
