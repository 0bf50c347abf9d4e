/*
 * Replies to procedures 33 and 37 from two records prepared before the first connection, so that a
 * reply costs the server a patched xid and one send. start() opens the listener before the thread
 * exists, so port() can be used as soon as it returns true; serve() then works through each
 * connection until the client is done or stop() is called. stop() joins the thread before it
 * closes the listener, because serve() still uses it.
 */
#include "list_server.h"

#include "oncrpc/big_endian.h"
#include "oncrpc/xdr.h"

namespace bench {

namespace {

constexpr uint32_t kProcServerVersion = 33;
constexpr uint32_t kProcRolesListEx = 37;
constexpr int32_t kServerVersion = 2;
constexpr size_t kXidOffset = 4;  // after the record mark

// A whole accepted reply record (mark, header, result) with its xid left to
// patch, so that each reply is one write of prepared bytes.
std::vector<uint8_t> reply_record(const std::vector<uint8_t>& result) {
  std::vector<uint8_t> out;
  out.reserve(28 + result.size());
  // The top bit marks the last fragment and the rest is the length after the mark: the 8-byte
  // version result gives 0x80000020, 24 header bytes plus 8.
  oncrpc::append_be32(out, 0x80000000u | static_cast<uint32_t>(24 + result.size()));
  const uint32_t header[] = {0, 1, 0, 0, 0, 0};  // xid, REPLY, accepted, AUTH_NONE, 0, SUCCESS
  for (uint32_t w : header) oncrpc::append_be32(out, w);
  out.insert(out.end(), result.begin(), result.end());
  return out;
}

bool send_reply(oncrpc::ServerConnection& c, std::vector<uint8_t>& record, uint32_t xid) {
  for (int i = 0; i < 4; ++i) record[kXidOffset + i] = static_cast<uint8_t>(xid >> (24 - 8 * i));
  return c.send_raw(record.data(), record.size());
}

}  // namespace

bool ListServer::start(std::vector<uint8_t> rolesReply) {
  if (!listener_.open("127.0.0.1", 0)) return false;
  rolesReply_ = std::move(rolesReply);
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ListServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  listener_.close();
}

void ListServer::serve() {
  std::vector<uint8_t> version;
  oncrpc::append_be32(version, 1);  // the optional version word is there
  oncrpc::append_be32(version, static_cast<uint32_t>(kServerVersion));
  std::vector<uint8_t> versionRecord = reply_record(version);
  std::vector<uint8_t> rolesRecord = reply_record(rolesReply_);
  while (!stopping_) {
    // The wait is bounded so that stopping_ is looked at again even when no client connects.
    intptr_t socket = listener_.accept_one(100);
    if (socket < 0) continue;
    oncrpc::ServerConnection c(socket);
    oncrpc::CallHeader h;
    while (!stopping_ && c.next_call(&h, 5000)) {
      c.finish_call();
      bool sent;
      if (h.procedure == kProcServerVersion) {
        sent = send_reply(c, versionRecord, h.xid);
      } else if (h.procedure == kProcRolesListEx) {
        sent = send_reply(c, rolesRecord, h.xid);
      } else {
        sent = c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
      }
      if (!sent) break;
    }
  }
}

}  // namespace bench
