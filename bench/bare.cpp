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
constexpr uint32_t kTcp = 6;
constexpr size_t kReplyRoom = 512;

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
  oncrpc::append_be32(out, 0x80000000u | static_cast<uint32_t>(40 + args.size()));
  const uint32_t header[] = {0x0BE9C4u, 0, 2, program, version, procedure, 0, 0, 0, 0};
  for (uint32_t w : header) oncrpc::append_be32(out, w);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// One exchange; returns the reply record's body length in `reply`, or -1.
long exchange(uint16_t port, const std::vector<uint8_t>& request, uint8_t* reply) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long body = -1;
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    size_t have = 0;
    for (;;) {
      ssize_t n = read(s, reply + have, kReplyRoom - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
      if (have < 4) continue;
      size_t length = oncrpc::load_be32(reply) & 0x7FFFFFFFu;
      if (length > kReplyRoom - 4) break;
      if (have - 4 >= length) {
        body = static_cast<long>(length);
        break;
      }
    }
  }
  close(s);
  return body;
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
  uint8_t reply[kReplyRoom];
  // Reply: mark, xid, REPLY, accepted, verifier (2 words), SUCCESS, result.
  constexpr long kResult = 24;
  long body = exchange(portmapperPort, requests.getPort, reply);
  if (body < kResult + 4) return false;
  uint32_t port = oncrpc::load_be32(reply + 4 + kResult);
  if (port == 0 || port > 0xFFFF) return false;
  body = exchange(static_cast<uint16_t>(port), requests.checkStatus, reply);
  if (body < kResult + 4) return false;
  *word = static_cast<int32_t>(oncrpc::load_be32(reply + body));
  return true;
}

}  // namespace bare
