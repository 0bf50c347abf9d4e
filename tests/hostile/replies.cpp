/*
 * Builds broken and odd-but-valid RPC replies as raw bytes, starting from the description of one
 * valid result. A Result is a list of items that encode turns into big-endian words. One group of
 * cases copies the list, spoils an item together with the item that bounds it, and encodes it
 * again; the other keeps the valid bytes and spoils the record mark, the reply header or the
 * connection's end. Each reply is a function of the xid, known only once a call arrives, and holds
 * its bytes by value, so cases outlive the Result they came from.
 */
#include "replies.h"

#include <utility>

namespace hostile {
namespace {

using testsupport::accepted_reply;
using testsupport::fragmented_reply;
using testsupport::words;
using testsupport::operator+;

// The top bit of a record mark says that this fragment is the last; the low 31 bits are its
// length.
constexpr uint32_t kLast = 0x80000000u;
// The codes as the cases use them: kDecode for a reply that arrived but breaks the format, kRoom
// for a result that exceeds the caller's room, kRejected for a server's proper refusal, and kRetry
// for a connection that ended or a deadline that passed before a usable reply.
constexpr int32_t kDecode = -121;
constexpr int32_t kRoom = -147;
constexpr int32_t kRejected = -128;
constexpr int32_t kRetry = -180;

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// For example, mark(64, true) is 0x80000040. A length must stay below 2^31 or it would spill into
// the last-fragment bit.
Bytes mark(size_t length, bool last) {
  return words({static_cast<uint32_t>(length) | (last ? kLast : 0u)});
}

// xid, REPLY, MSG_ACCEPTED, AUTH_NONE verifier, SUCCESS.
Bytes accepted_header(uint32_t xid) { return words({xid, 1, 0, 0, 0, 0}); }

Bytes record(const Bytes& body) { return mark(body.size(), true) + body; }

Case result_case(std::string name, int32_t code, const Result& result) {
  Bytes bytes = encode(result);
  Case c;
  c.name = std::move(name);
  c.code = code;
  c.reply = [bytes](uint32_t xid) { return accepted_reply(xid, bytes); };
  return c;
}

// The connection stays open unless a case says otherwise, so the expected code has to come from
// the bytes and not from a close.
Case record_case(std::string name, int32_t code, std::function<Bytes(uint32_t)> reply,
                 FakeServer::After after = FakeServer::After::kStayOpen) {
  Case c;
  c.name = std::move(name);
  c.code = code;
  c.reply = std::move(reply);
  c.after = after;
  return c;
}

Case valid_case(std::string name, std::function<Bytes(uint32_t)> reply) {
  Case c = record_case(std::move(name), 0, std::move(reply));
  c.valid = true;
  return c;
}

// Faults of the items themselves: texts and lists against their bound
// items and the caller's room, optional flags, truncation.
void item_cases(const Result& valid, std::vector<Case>* out) {
  // Plain words get no case of their own, since any value is valid in them; they are still cut by
  // the truncation cases below.
  for (size_t i = 0; i < valid.size(); ++i) {
    const Item& item = valid[i];
    const std::string at = " (item " + std::to_string(i) + ")";
    if (item.kind == Item::kOptional) {
      Result r = valid;
      r[i].present = true;
      r[i].leadSet = true;
      // XDR allows only 0 and 1 here. encode still writes the value after a flag of 2, so the rest
      // of the result stays aligned and the flag is the only fault.
      r[i].lead = 2;
      out->push_back(result_case("presence flag 2" + at, kDecode, r));
      continue;
    }
    if (item.kind == Item::kText) {
      // The bound is the position of the length item in the same result. The cases below set both
      // items, so that they disagree in exactly the way the name says.
      const size_t b = static_cast<size_t>(item.bound);
      {
        Result r = valid;
        r[i].text = std::string(item.room + 3, 'L');
        r[b].present = true;
        // The length item agrees with the text, so the reply is well formed and only the caller's
        // room is exceeded: with room for 10, 13 bytes arrive under a length of 13.
        r[b].value = static_cast<int32_t>(item.room + 3);
        out->push_back(result_case("text longer than the caller's room" + at, kRoom, r));
      }
      {
        Result r = valid;
        r[i].text = "abc";
        r[b].present = false;
        out->push_back(result_case("text where its length item is absent" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].text = "abc";
        r[b].present = true;
        r[b].value = 2;
        out->push_back(result_case("text count word over its length item" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].text = "";
        r[i].leadSet = true;
        // Only the count word lies: no text bytes follow it. The count has to be refused before
        // anything is sized or read by it.
        r[i].lead = 0xFFFFFFFFu;
        r[b].present = true;
        r[b].value = 2;
        out->push_back(result_case("text count word past every bound" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].text = "ab";
        r[b].present = true;
        // Read as unsigned, -1 would be a huge bound and would let the two bytes through.
        r[b].value = -1;
        out->push_back(result_case("text under a negative length item" + at, kDecode, r));
      }
      continue;
    }
    if (item.kind == Item::kArray) {
      const size_t b = static_cast<size_t>(item.bound);
      {
        Result r = valid;
        r[i].entries = item.room + 1;
        r[b].present = true;
        r[b].value = static_cast<int32_t>(item.room + 1);
        out->push_back(result_case("list longer than the caller's room" + at, kRoom, r));
      }
      {
        Result r = valid;
        r[i].entries = 1;
        r[b].present = true;
        // Only one entry follows, so the count is wrong in two ways. The expected code says that
        // the caller's room is checked before the mismatch with the array.
        r[b].value = 0x7FFFFFFF;
        out->push_back(result_case("count item far above the caller's room" + at, kRoom, r));
      }
      {
        Result r = valid;
        r[i].entries = 1;
        r[b].present = false;
        out->push_back(result_case("entries where the count item is absent" + at, kDecode, r));
      }
      {
        // More entries than the caller's array holds, too.
        Result r = valid;
        r[i].entries = item.room + 1;
        r[b].present = true;
        r[b].value = 1;
        out->push_back(result_case("array longer than its count item" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].entries = 1;
        r[b].present = true;
        // This is about the mismatch alone only while the caller's room is at least 2.
        r[b].value = 2;
        out->push_back(result_case("array shorter than its count item" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].entries = item.room + 1;
        r[i].leadSet = true;
        // Real entries, one more than the caller can hold, follow the false count, so a reader
        // that believed it would have data to write past the array.
        r[i].lead = 0xFFFFFFFFu;
        r[b].present = true;
        r[b].value = 2;
        out->push_back(result_case("array count word past every bound" + at, kDecode, r));
      }
      {
        Result r = valid;
        r[i].entries = 0;
        r[b].present = true;
        r[b].value = -1;
        out->push_back(result_case("negative count item" + at, kDecode, r));
      }
    }
  }

  // Strict prefixes of the result end the record too early: at each word
  // boundary (of a long result: the first 64 bytes, every 252nd byte and
  // the last 16), and inside the first and the last word.
  const Bytes bytes = encode(valid);
  // A result of 1000 bytes is cut at 0 to 60, at 252, 504 and 756, and at 984 to 996: 23 word cuts
  // instead of 250. The full length is never among them, because that reply would be valid.
  std::vector<size_t> cuts;
  for (size_t n = 0; n < bytes.size(); n += 4) {
    if (bytes.size() <= 512 || n < 64 || n % 252 == 0 || bytes.size() - n <= 16) cuts.push_back(n);
  }
  if (bytes.size() > 1) cuts.push_back(1);
  // In a one-word result the cut after byte 1 already lies inside the last word, so no second one
  // is added.
  if (bytes.size() > 4) cuts.push_back(bytes.size() - 1);
  for (size_t n : cuts) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    // The record itself is complete and merely short, hence a decode failure; a connection lost
    // partway gives kRetry in the record cases.
    Case c = record_case("record ends after " + std::to_string(n) + " of " +
                             std::to_string(bytes.size()) + " result bytes",
                         kDecode, [prefix](uint32_t xid) { return accepted_reply(xid, prefix); });
    out->push_back(c);
  }
}

// Faults of the record around a valid result.
void record_cases(const Result& valid, std::vector<Case>* out) {
  const Bytes v = encode(valid);
  const Bytes half(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2));
  using After = FakeServer::After;

  out->push_back(valid_case("reply in one-byte fragments",
                            [v](uint32_t xid) { return fragmented_reply(xid, v, 1); }));
  // Fragments of length zero that are not the last carry nothing and must not be taken for the end
  // of the record.
  out->push_back(valid_case("empty fragments before the reply", [v](uint32_t xid) {
    Bytes body = accepted_header(xid) + v;
    return mark(0, false) + mark(0, false) + mark(0, false) + mark(body.size(), true) + body;
  }));
  out->push_back(valid_case("a reply with another xid first", [v](uint32_t xid) {
    return accepted_reply(xid + 1, words({0, 0, 0})) + accepted_reply(xid, v);
  }));
  // The call has to finish once it has the result it needs, not wait for the length the mark
  // claims, because the server sends no more and keeps the connection open.
  out->push_back(
      valid_case("last fragment claims 2^31-1 bytes around a whole reply",
                 [v](uint32_t xid) { return words({0xFFFFFFFFu}) + accepted_header(xid) + v; }));
  // The xor changes any xid, so the reply never matches. The reader skips it, and what it meets
  // next is the close.
  out->push_back(record_case(
      "only a reply with another xid, then closed", kRetry,
      [v](uint32_t xid) { return accepted_reply(xid ^ 0x5A5A5A5Au, v); }, After::kClose));
  // The message type alone says CALL; the rest reads as an accepted reply.
  out->push_back(record_case("a CALL instead of a REPLY", kDecode, [v](uint32_t xid) {
    return record(words({xid, 0, 0, 0, 0, 0}) + v);
  }));
  // After the xid come REPLY, denied, the mismatch reason, and the lowest and highest RPC version
  // the server supports.
  out->push_back(record_case("denied: RPC version mismatch", kRejected, [](uint32_t xid) {
    return record(words({xid, 1, 1, 0, 2, 2}));
  }));
  out->push_back(record_case("denied: authentication error", kRejected, [](uint32_t xid) {
    return record(words({xid, 1, 1, 1, 1}));
  }));
  out->push_back(record_case("denied: unknown reject state", kDecode, [](uint32_t xid) {
    return record(words({xid, 1, 1, 7}));
  }));
  // States 1 to 5 are the standard's refusals and 0 is success, so 6 is the first value without a
  // meaning and counts as a format error.
  const struct {
    const char* name;
    uint32_t state;
    int32_t code;
  } accepts[] = {{"accepted: program unavailable", 1, kRejected},
                 {"accepted: program version mismatch", 2, kRejected},
                 {"accepted: procedure unavailable", 3, kRejected},
                 {"accepted: garbage arguments", 4, kRejected},
                 {"accepted: system error", 5, kRejected},
                 {"accepted: unknown accept state", 6, kDecode}};
  for (const auto& a : accepts) {
    // Copied to a local so that the reply holds the number itself; the table is gone by the time
    // the reply is built.
    const uint32_t state = a.state;
    out->push_back(record_case(a.name, a.code, [state, v](uint32_t xid) {
      Bytes body = words({xid, 1, 0, 0, 0, state});
      // A version mismatch carries the lowest and highest supported version. The valid result
      // follows in all six variants, so a reader that ignored the state would be more likely to
      // return 0 and be caught.
      if (state == 2) body = body + words({1, 1});
      return record(body + v);
    }));
  }
  out->push_back(record_case("reply state neither accepted nor denied", kDecode, [v](uint32_t xid) {
    return record(words({xid, 1, 2}) + v);
  }));
  // The 404 bytes are whole words and really present, with a success state and the valid result
  // after them, so the length over the limit is the only fault.
  out->push_back(record_case("verifier longer than 400 bytes", kDecode, [v](uint32_t xid) {
    return record(words({xid, 1, 0, 0, 404}) + Bytes(404, 0) + words({0}) + v);
  }));
  out->push_back(record_case(
      "fragment length 2^31-1, closed after half the result", kRetry,
      [half](uint32_t xid) { return words({0x7FFFFFFFu}) + accepted_header(xid) + half; },
      After::kClose));
  // 24 is the size of the six words in accepted_header. The mark promises the header and the whole
  // result, so the close comes in the middle of a record.
  out->push_back(record_case(
      "closed after the reply header", kRetry,
      [v](uint32_t xid) { return mark(24 + v.size(), true) + accepted_header(xid); },
      After::kClose));
  out->push_back(record_case(
      "closed mid-result", kRetry,
      [v, half](uint32_t xid) { return mark(24 + v.size(), true) + accepted_header(xid) + half; },
      After::kClose));
  // Sends the same bytes as the case before; only the way the connection ends differs, and the
  // code must not.
  out->push_back(record_case(
      "reset mid-result", kRetry,
      [v, half](uint32_t xid) { return mark(24 + v.size(), true) + accepted_header(xid) + half; },
      After::kReset));
  out->push_back(closed_before_reply());

  // With no reply and an open connection, nothing but the deadline can end the call.
  Case silent = record_case("a server that never answers", kRetry, nullptr);
  silent.endsByDeadline = true;
  out->push_back(silent);
  Case drip = record_case("a server that drips its reply", kRetry,
                          [v](uint32_t xid) { return accepted_reply(xid, v); });
  // At 30 ms a byte the 24 header bytes alone take 720 ms, well past the 120 ms deadline the test
  // gives such cases. Bytes keep arriving all the while, so a deadline renewed on each read would
  // not fire.
  drip.dripMs = 30;
  drip.endsByDeadline = true;
  out->push_back(drip);
}

}  // namespace

Item word(int32_t value) {
  Item i;
  i.kind = Item::kWord;
  i.value = value;
  return i;
}

Item optional(int32_t value) {
  Item i;
  i.kind = Item::kOptional;
  i.value = value;
  return i;
}

// bound is the index, within the same Result, of the item that carries this text's length, so
// inserting an item before that one means adjusting it. room is how much the caller's buffer
// takes.
Item text(int bound, uint32_t room, std::string bytes) {
  Item i;
  i.kind = Item::kText;
  i.bound = bound;
  i.room = room;
  i.text = std::move(bytes);
  return i;
}

// entry holds the wire form of one element and is repeated entries times. It must be whole words,
// or what follows in the result loses its alignment.
Item array(int bound, uint32_t room, Bytes entry, uint32_t entries) {
  Item i;
  i.kind = Item::kArray;
  i.bound = bound;
  i.room = room;
  i.entry = std::move(entry);
  i.entries = entries;
  return i;
}

// Writes what the items say without checking that they agree. A set lead replaces only the leading
// flag or count, while the payload still follows the real text or entries, and that is how the
// cases make the two disagree.
Bytes encode(const Result& result) {
  Bytes out;
  for (const Item& i : result) {
    switch (i.kind) {
      case Item::kWord:
        out = out + words({u(i.value)});
        break;
      case Item::kOptional: {
        uint32_t flag = i.leadSet ? i.lead : (i.present ? 1u : 0u);
        out = out + words({flag});
        if (flag != 0) out = out + words({u(i.value)});
        break;
      }
      case Item::kText: {
        uint32_t count = i.leadSet ? i.lead : static_cast<uint32_t>(i.text.size());
        out = out + words({count});
        // Padding goes by the total size, which works because whatever was written before is whole
        // words: "abc" becomes the count 3, the three letters and one zero byte.
        out.insert(out.end(), i.text.begin(), i.text.end());
        while (out.size() % 4 != 0) out.push_back(0);
        break;
      }
      case Item::kArray:
        out = out + words({i.leadSet ? i.lead : i.entries});
        for (uint32_t n = 0; n < i.entries; ++n) out = out + i.entry;
        break;
    }
  }
  return out;
}

// Each character takes a whole word. A short name is filled with zero words and a long one is cut
// at units: "ab" with 3 units and the value 7 gives the words 0x61, 0x62, 0 and 7.
Bytes entry_wire(const std::string& name, size_t units, std::initializer_list<int32_t> values) {
  Bytes out;
  for (size_t n = 0; n < units; ++n) {
    uint8_t c = n < name.size() ? static_cast<uint8_t>(name[n]) : 0;
    out = out + Bytes{0, 0, 0, c};
  }
  for (int32_t v : values) out = out + words({u(v)});
  return out;
}

// The mark promises 64 bytes and none follow. Besides being a case, this is the test's baseline
// for what a failed call leaves in the caller's memory.
Case closed_before_reply() {
  return record_case(
      "closed after the record mark", kRetry, [](uint32_t) { return mark(64, true); },
      FakeServer::After::kClose);
}

std::vector<Case> cases_for(const Result& valid) {
  std::vector<Case> out;
  item_cases(valid, &out);
  record_cases(valid, &out);
  return out;
}

}  // namespace hostile
