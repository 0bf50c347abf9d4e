/*
 * Builds ONC RPC records by hand and exchanges them over loopback TCP, using plain socket calls.
 * The prepare functions lay out the requests once; the two calling functions then ask the
 * portmapper for the port and send the prepared records there. Short replies are read whole into a
 * fixed array, while the roles list runs through Stream and is decoded entry by entry. Failures
 * come back as -1, 0 or false, and each function that opens a connection for an exchange also
 * closes it.
 */
#include "bare.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "oncrpc/big_endian.h"

namespace bare {

namespace {

constexpr uint32_t kPortmapperProgram = 100000;
constexpr uint32_t kPortmapperVersion = 2;
constexpr uint32_t kGetPort = 3;
constexpr uint32_t kProcCheckAllStatuses = 7;
constexpr uint32_t kProcServerVersion = 33;
constexpr uint32_t kProcRolesListEx = 37;
constexpr uint32_t kTcp = 6;
// Includes the 4-byte mark, so a short reply can have a body of at most 508 bytes.
constexpr size_t kReplyRoom = 512;

// Padding is reckoned from the size of the whole vector, so *out has to be a multiple of 4 long on
// entry. Five bytes take 4 + 5 = 9, then three zeros, 12 in all.
void put_counted(std::vector<uint8_t>* out, const std::string& bytes) {
  oncrpc::append_be32(*out, static_cast<uint32_t>(bytes.size()));
  out->insert(out->end(), bytes.begin(), bytes.end());
  while (out->size() % 4 != 0) out->push_back(0);
}

// A call record: mark, xid, CALL, RPC version 2, program, version,
// procedure, AUTH_NONE credentials and verifier, then the arguments.
std::vector<uint8_t> call_record(uint32_t program, uint32_t version, uint32_t procedure,
                                 const std::vector<uint8_t>& args) {
  std::vector<uint8_t> out;
  // The top bit marks the last fragment, and 40 is the ten header words below. The 16-byte GETPORT
  // arguments give a length of 56 and a mark of 0x80000038.
  oncrpc::append_be32(out, 0x80000000u | static_cast<uint32_t>(40 + args.size()));
  // One xid can serve every call because a connection never has two calls waiting at once.
  const uint32_t header[] = {0x0BE9C4u, 0, 2, program, version, procedure, 0, 0, 0, 0};
  for (uint32_t w : header) oncrpc::append_be32(out, w);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

int connect_to(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// One request and its reply record of at most kReplyRoom bytes on `s`;
// returns the reply record's body length in `reply`, or -1.
long call_on(int s, const std::vector<uint8_t>& request, uint8_t* reply) {
  // A short write counts as failure; the rest is not sent later.
  if (write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return -1;
  size_t have = 0;
  for (;;) {
    ssize_t n = read(s, reply + have, kReplyRoom - have);
    if (n <= 0) return -1;
    have += static_cast<size_t>(n);
    if (have < 4) continue;
    size_t length = oncrpc::load_be32(reply) & 0x7FFFFFFFu;
    // With this bound a full buffer always holds the whole record, so read is never asked for zero
    // bytes.
    if (length > kReplyRoom - 4) return -1;
    if (have - 4 >= length) return static_cast<long>(length);
  }
}

// One exchange on a connection of its own.
long exchange(uint16_t port, const std::vector<uint8_t>& request, uint8_t* reply) {
  int s = connect_to(port);
  if (s < 0) return -1;
  long body = call_on(s, request, reply);
  close(s);
  return body;
}

// Reply: mark, xid, REPLY, accepted, verifier (2 words), SUCCESS, result.
constexpr long kResult = 24;

// The port GETPORT names, or 0.
uint16_t look_up(const std::vector<uint8_t>& getPort, uint16_t portmapperPort) {
  uint8_t reply[kReplyRoom];
  long body = exchange(portmapperPort, getPort, reply);
  if (body < kResult + 4) return 0;
  uint32_t port = oncrpc::load_be32(reply + 4 + kResult);
  // A port word above 65535 becomes 0, which callers treat like a failed look-up. GETPORT itself
  // answers 0 for a program that is not registered.
  return port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
}

// A record read through one buffer of kStreamRoom bytes: need(n) makes n
// bytes readable at once, moving what is left to the front first.
constexpr size_t kStreamRoom = 64 * 1024;
// Owns the buffer, hence no copying, but only borrows the descriptor. A pointer from take is good
// until the next take or word, which may move or overwrite the bytes.
class Stream {
 public:
  explicit Stream(int s) : s_(s), buffer_(new uint8_t[kStreamRoom]) {}
  ~Stream() { delete[] buffer_; }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  const uint8_t* take(size_t n) {
    // With 136 bytes unread and 264 wanted, the 136 move to the front and reading goes on until at
    // least 128 more arrive. An n above kStreamRoom ends in nullptr, since read then has no room
    // left.
    if (end_ - pos_ < n) {
      std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      while (end_ < n) {
        ssize_t got = read(s_, buffer_ + end_, kStreamRoom - end_);
        if (got <= 0) return nullptr;
        end_ += static_cast<size_t>(got);
      }
    }
    const uint8_t* p = buffer_ + pos_;
    pos_ += n;
    taken_ += n;
    return p;
  }
  uint32_t word() {
    const uint8_t* p = take(4);
    // Failure sticks, so a caller can read several words and test ok() once. A null from take
    // called directly does not show here and needs its own test.
    ok_ = ok_ && p != nullptr;
    return p != nullptr ? oncrpc::load_be32(p) : 0;
  }
  bool ok() const { return ok_; }
  size_t taken() const { return taken_; }

 private:
  int s_;
  uint8_t* buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t taken_ = 0;
  bool ok_ = true;
};

// The reply of procedure 37, one record of one fragment as the server
// sends it: the header, status, the optional count, the array, the
// optional total.
bool read_roles(Stream& in, RoleEntryEx* entries, uint32_t room, int32_t* count, int32_t* total) {
  const uint32_t mark = in.word();
  if (!in.ok() || (mark & 0x80000000u) == 0) return false;
  const size_t length = mark & 0x7FFFFFFFu;
  const uint8_t* header = in.take(kResult);
  // Offset 20 is the sixth header word, the accept status, where 0 means SUCCESS.
  if (header == nullptr || oncrpc::load_be32(header + 20) != 0) return false;
  const int32_t status = static_cast<int32_t>(in.word());
  // An optional item is a flag word, followed by the value only when the flag is not 0; an absent
  // count reads as 0.
  const uint32_t countItem = in.word() != 0 ? in.word() : 0;
  const uint32_t n = in.word();
  // Has to precede the loop, which writes n entries into the caller's room.
  if (!in.ok() || status != 0 || n > room || n != countItem) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = in.take(kRoleEntryExWire);
    if (p == nullptr) return false;
    role_from_wire(p, &entries[i]);
  }
  const uint32_t totalItem = in.word() != 0 ? in.word() : 0;
  // The mark does not count itself, hence the 4. Two entries with both optional items make 24 + 4
  // + 8 + 4 + 528 + 8 = 576 bytes, so 580 must have been taken.
  if (!in.ok() || in.taken() != 4 + length) return false;
  *count = static_cast<int32_t>(countItem);
  *total = static_cast<int32_t>(totalItem);
  return true;
}

}  // namespace

Requests prepare(const bench::CallerNames& names) {
  std::vector<uint8_t> mapping;
  for (uint32_t w : {bench::kAdminProgram, bench::kAdminVersion, kTcp, 0u})
    oncrpc::append_be32(mapping, w);
  std::vector<uint8_t> credentials;
  oncrpc::append_be32(credentials, static_cast<uint32_t>(names.domain.size()));
  oncrpc::append_be32(credentials, static_cast<uint32_t>(names.user.size()));
  oncrpc::append_be32(credentials, 0);  // reserved word
  put_counted(&credentials, names.domain);
  put_counted(&credentials, names.user);
  return {
      call_record(kPortmapperProgram, kPortmapperVersion, kGetPort, mapping),
      call_record(bench::kAdminProgram, bench::kAdminVersion, kProcCheckAllStatuses, credentials)};
}

bool check_all_statuses(const Requests& requests, uint16_t portmapperPort, int32_t* word) {
  uint16_t port = look_up(requests.getPort, portmapperPort);
  if (port == 0) return false;
  uint8_t reply[kReplyRoom];
  long body = exchange(port, requests.checkStatus, reply);
  // The body starts at reply + 4, so its last word lies at reply + body: for a body of 36, bytes
  // 36 to 39.
  if (body < kResult + 4) return false;
  *word = static_cast<int32_t>(oncrpc::load_be32(reply + body));
  return true;
}

RolesRequests prepare_roles(uint32_t room) {
  std::vector<uint8_t> mapping;
  for (uint32_t w : {bench::kAdminProgram, bench::kAdminVersion, kTcp, 0u})
    oncrpc::append_be32(mapping, w);
  std::vector<uint8_t> reservedWord(4, 0);
  std::vector<uint8_t> list(4, 0);  // reserved word, then the room as an optional item
  // The 1 is the flag saying that the room follows.
  oncrpc::append_be32(list, 1);
  oncrpc::append_be32(list, room);
  return {call_record(kPortmapperProgram, kPortmapperVersion, kGetPort, mapping),
          call_record(bench::kAdminProgram, bench::kAdminVersion, kProcServerVersion, reservedWord),
          call_record(bench::kAdminProgram, bench::kAdminVersion, kProcRolesListEx, list)};
}

bool roles_list_ex(const RolesRequests& requests, uint16_t portmapperPort, RoleEntryEx* entries,
                   uint32_t room, int32_t* count, int32_t* total) {
  uint16_t port = look_up(requests.getPort, portmapperPort);
  if (port == 0) return false;
  int s = connect_to(port);
  if (s < 0) return false;
  uint8_t reply[kReplyRoom];
  // The version reply is read whole before the list is requested, so Stream starts at the mark of
  // the list reply. Only the reply's length is tested.
  bool ok = call_on(s, requests.serverVersion, reply) >= kResult;
  if (ok) {
    ok = write(s, requests.rolesListEx.data(), requests.rolesListEx.size()) ==
         static_cast<ssize_t>(requests.rolesListEx.size());
  }
  if (ok) {
    Stream in(s);
    ok = read_roles(in, entries, room, count, total);
  }
  close(s);
  return ok;
}

}  // namespace bare
