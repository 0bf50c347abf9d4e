// One call of a procedure and its copy-out, the routine every call routine
// with a reply to hand on runs. The reply decodes into memory of the
// call's own (call memory) of what the reply holds, taken as each count or
// length decodes once it passed the caller's room, and reaches the caller
// only after the whole reply decoded: a call that fails writes nothing of
// the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/frame.h"
#include "protocol/common_records.h"

namespace talvane {

// The room a caller's in/out size or count gives: its value when the
// pointer is there and the value positive, else none.
inline uint32_t room_of(const int32_t* size) {
  return size != nullptr && *size > 0 ? static_cast<uint32_t>(*size) : 0;
}

// Memory of the running export, released by the frame after its guard,
// also when the guard caught a fault. Its bytes are as the allocator left
// them: whoever takes it writes what it reads. Never null; throws
// std::bad_alloc when memory runs out (the frame's -116).
void* call_memory(size_t bytes);

// The same for a reply's decode (protocol/record_items.h's ReplyMemory):
// null when memory runs out, which fails the decode with -116.
void* reply_memory(size_t bytes);

// Call memory for `count` items of `size` bytes (throws std::bad_alloc when
// the product does not fit).
inline void* call_array(uint32_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) throw std::bad_alloc();
  return call_memory(count * size);
}

// A zeroed record in call memory.
template <class Record>
Record* call_record() {
  return new (call_memory(sizeof(Record))) Record{};
}

// The copy-out of decoded bytes (a text, entries): `count` bytes into the
// caller's buffer, the one copy a call makes of them.
void copy_text(char* to, const char* from, uint32_t count);

// A reply text bound for the caller's buffer and its in/out size: its
// decoding (the room the size gives, where the text decodes) and its
// copy-out. It outlives the call, which reads its decoding.
class ReplyText {
 public:
  ReplyText(char* buffer, int32_t* size)
      : buffer_(buffer),
        size_(size),
        decoding_{room_of(size), buffer != nullptr ? reply_memory : nullptr} {}
  ReplyText(const ReplyText&) = delete;
  ReplyText& operator=(const ReplyText&) = delete;

  // Presets the reply's text before the call: call memory of the text's
  // own length, taken as it decodes, when the caller gave a buffer
  // (without one the bytes are skipped).
  void preset(char*& text, const ReplyDecoding*& decoding) const {
    text = nullptr;
    decoding = &decoding_;
  }

  // Hands the caller the decoded bytes and the length the server sent.
  void copy_out(const char* text, uint32_t count, const int32_t* length) const {
    copy_text(buffer_, text, count);
    copy_present(size_, length);
  }

 private:
  char* buffer_;
  int32_t* size_;
  ReplyDecoding decoding_;
};

// A reply's status; the version reply has none.
template <class Reply>
int32_t status_of(const Reply& reply) {
  return reply.status;
}
inline int32_t status_of(const VersionReply&) { return 0; }

// The reply that the frame releases should the copy-out not come back.
void hold_reply(XdrProc routine, void* reply);
void release_held_reply();

// Calls `procedure` once with `request` (RequestRoutine's record), into a
// zeroed reply record of call memory that `prepare(Reply&)` presets (the
// room of its texts and arrays). Only when the whole reply decoded:
// `copyOut(const Reply&)` hands it to the caller, and the reply's status is
// returned; otherwise the code of the call's outcome, with nothing copied
// out. The reply is released either way.
template <auto RequestRoutine, auto ReplyRoutine, class Prepare, class CopyOut>
int32_t call_and_copy(uint32_t procedure,
                      typename XdrRecordOf<decltype(RequestRoutine)>::type* request,
                      Prepare&& prepare, CopyOut&& copyOut) {
  using Reply = typename XdrRecordOf<decltype(ReplyRoutine)>::type;
  constexpr XdrProc kReply = xdr_as_proc<ReplyRoutine>;
  Reply* reply = call_record<Reply>();
  prepare(*reply);
  const int32_t code =
      call_procedure(procedure, xdr_as_proc<RequestRoutine>, request, kReply, reply);
  if (code != 0) return code;
  hold_reply(kReply, reply);
  copyOut(static_cast<const Reply&>(*reply));
  const int32_t status = status_of(*reply);
  release_held_reply();
  return status;
}

// Nothing to preset, or nothing to copy out.
constexpr auto kNothing = [](auto&) {};

// Calls a procedure whose reply is the bare status and returns that status
// (or the code of the call's outcome).
template <auto RequestRoutine>
int32_t call_for_status(uint32_t procedure,
                        typename XdrRecordOf<decltype(RequestRoutine)>::type* request) {
  return call_and_copy<RequestRoutine, xdr_StatusReply>(procedure, request, kNothing, kNothing);
}

// The whole export of every procedure that sends the caller's credentials
// and one integer (a ValueRequest) and answers with the bare status: the
// frame of the procedure's table entry around the call.
int32_t value_export(const char* server, Procedure procedure, int32_t value);

}  // namespace talvane
