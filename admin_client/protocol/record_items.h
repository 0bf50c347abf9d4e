// Record pieces every procedure shares: the caller's credentials, the
// reserved word, counted texts and optional sizes. Each record's routine
// is written from these, in its wire order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oncrpc/xdr.h"

namespace talvane {

using oncrpc::XdrProc;
using oncrpc::XdrStream;

// A record routine as the runtime's XdrProc: xdr_as_proc<xdr_ValueRequest>.
template <class Record>
struct XdrRecordOf;
template <class Record>
struct XdrRecordOf<int (*)(XdrStream*, Record*)> {
  using type = Record;
};
template <auto Routine>
int xdr_as_proc(XdrStream* xs, void* record) {
  using Record = typename XdrRecordOf<decltype(Routine)>::type;
  return Routine(xs, static_cast<Record*>(record));
}

// Memory of the call's own that a reply's decode takes once it knows how
// much the reply holds (its count or length, checked against the room
// first): `bytes` as the allocator left them, or null when memory ran out.
// Released with the call, never by the reply's free pass.
using ReplyMemory = void* (*)(size_t bytes);

// How the library decodes one text or array of a reply, never on the
// wire: at most `room` bytes or entries, taken from `memory` once the count
// on the wire passed its checks. A record holds a pointer to its caller's;
// a null one decodes with no room and no memory.
struct ReplyDecoding {
  uint32_t room;
  ReplyMemory memory;
};

// The failure-release wrapper of every record routine: runs `body` and,
// when a decode fails, runs it again as a free pass so that what it had
// allocated goes. Free passes leave preset pointers (memory of the call's
// own, caller texts) alone, and release what they free to null.
template <class Record>
int released_on_failure(XdrStream* xs, int (*body)(XdrStream*, Record*), Record* r) {
  if (body(xs, r)) return 1;
  if (xs->op == oncrpc::kXdrDecode) {
    XdrStream fs;
    oncrpc::xdr_free_stream(&fs);
    body(&fs, r);
  }
  return 0;
}

// The opening of every argument record that carries the caller's names.
// The names are Base64 text with their NUL; the lengths count the NUL.
struct CallerCredentials {
  int32_t reservedWord;
  char* callerDomain;
  uint32_t callerDomainLength;
  char* callerUser;
  uint32_t callerUserLength;
};

// A caller's text as a request record holds it: the record routines take
// texts as they take decoded ones, and encoding only reads them.
inline char* request_text(const char* text) { return const_cast<char*>(text); }
inline char* request_text(const void* bytes) {
  return static_cast<char*>(const_cast<void*>(bytes));
}

// The first word of every argument record: sent as it stands; a decoded
// word whose low byte is nonzero fails the record.
int xdr_reserved_word(XdrStream* xs, int32_t* word);

// Lengths first: the two credential lengths lead the record...
int xdr_credential_lengths(XdrStream* xs, CallerCredentials* c);
// ...and reservedWord, callerDomain and callerUser follow the other
// leading lengths, each name bounded by its length.
int xdr_credential_body(XdrStream* xs, CallerCredentials* c);
// A record that is the credentials alone.
int xdr_CallerCredentials(XdrStream* xs, CallerCredentials* c);

// A text of an argument record: counted bytes whose count and maximum are
// the record's length field. Encode sends exactly `length` bytes; decode
// stores the count that arrived (at most the leading length).
int xdr_argument_text(XdrStream* xs, char** bytes, uint32_t* length);

// What a reply text's length item above the room means, where the
// procedures' replies differ. kRefused (database facts, audit trail, BPC
// parameters): the reply claims more than the room, so it fails with
// kNoteRoomExceeded before any byte is read. kBytesDecide (account names,
// the task and subsystem lists, whose length item also tells the caller
// the size needed): only bytes beyond the room fail it.
enum class LengthOverRoom { kBytesDecide, kRefused };

// A text of a result record, decoded into memory of the call's own, which
// the copy-out hands on: into `memory`'s block of as many bytes as the
// count on the wire, taken once that count passed its checks (*buffer then
// points at it), or into a preset *buffer of `room` bytes. `bound` is the
// reply's own length item (null when absent); *count receives the bytes
// decoded. The count on the wire must not exceed the bound (else the record
// fails); bytes where the reply has no bound, or a negative one, fail it
// too (a negative bound with no bytes is no text). More bytes than the
// room fail it with kNoteRoomExceeded, and nothing is written; `rule` says
// what a length item above the room does. With neither a preset *buffer
// nor `memory` (the caller gave no buffer) the bytes are skipped. The free
// pass does nothing. Encode sends *bound bytes of *buffer (none when bound
// is null).
int xdr_reply_text(XdrStream* xs, char** buffer, const int32_t* bound, uint32_t room,
                   uint32_t* count, LengthOverRoom rule, ReplyMemory memory = nullptr);
// The same with a record's decoding (null: no room, no memory).
inline int xdr_reply_text(XdrStream* xs, char** buffer, const int32_t* bound,
                          const ReplyDecoding* decoding, uint32_t* count, LengthOverRoom rule) {
  return decoding != nullptr
             ? xdr_reply_text(xs, buffer, bound, decoding->room, count, rule, decoding->memory)
             : xdr_reply_text(xs, buffer, bound, uint32_t{0}, count, rule);
}

// Optional 32-bit integer (flag, then the integer): in argument records the
// caller's own pointer, absent when null; in result records decoded into
// a small allocation released with the reply.
inline int xdr_optional_int(XdrStream* xs, int32_t** value) {
  return oncrpc::xdr_optional_int32(xs, value);
}

// Store a present optional reply value into a caller's integer.
inline void copy_present(int32_t* out, const int32_t* value) {
  if (out != nullptr && value != nullptr) *out = *value;
}

}  // namespace talvane
