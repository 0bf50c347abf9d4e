/*
 * Makes the status, task list and roles list calls through the ONC RPC library's client handle and
 * XDR routines. Each call opens a handle, fills an argument record that borrows the caller's
 * memory, copies the results out, frees what decoding allocated and destroys the handle. They
 * return the server's status, or -1 when the connection or a call fails. decode_roles runs the
 * list decoding alone, on bytes already in memory.
 */
#include "baseline.h"

#include <cstring>

#include "admin_baseline.h"

namespace baseline {

namespace {

// The memcpy and the in-place decoding below treat one record as the other, which needs equal
// sizes.
static_assert(sizeof(role_entry_ex) == sizeof(RoleEntryEx), "the entry records agree");

constexpr timeval kStandingTimeout{60, 0};
constexpr timeval kRolesTimeout{300, 0};

// clnt_create asks the host's portmapper for the port and returns null on failure; a handle it
// returns has to go to clnt_destroy.
CLIENT* open(const char* host) {
  return clnt_create(host, BASELINE_PROGRAM, BASELINE_VERSION, "tcp");
}

// Each length is written twice: as a word of its own and as the count of the text. The text
// pointers refer into names, which has to outlive the call; the cast is needed because the XDR
// types have no const, and encoding only reads.
void credentials(const bench::CallerNames& names, u_int* domainLength, u_int* userLength,
                 u_int* domainLen, char** domainVal, u_int* userLen, char** userVal) {
  *domainLength = *domainLen = static_cast<u_int>(names.domain.size());
  *userLength = *userLen = static_cast<u_int>(names.user.size());
  *domainVal = const_cast<char*>(names.domain.data());
  *userVal = const_cast<char*>(names.user.data());
}

}  // namespace

int32_t check_all_statuses(const char* host, const bench::CallerNames& names, int32_t* word) {
  *word = 0;
  CLIENT* c = open(host);
  if (c == nullptr) return -1;
  caller_args args{};
  credentials(names, &args.domain_length, &args.user_length, &args.domain.domain_len,
              &args.domain.domain_val, &args.user.user_len, &args.user.user_val);
  value_reply reply{};
  int32_t result = -1;
  if (clnt_call(c, CHECK_ALL_STATUSES, reinterpret_cast<xdrproc_t>(xdr_caller_args),
                reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_value_reply),
                reinterpret_cast<caddr_t>(&reply), kStandingTimeout) == RPC_SUCCESS) {
    // Copied before clnt_freeres, which releases the memory behind reply.value.
    if (reply.value != nullptr) *word = *reply.value;
    result = reply.status;
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_value_reply),
                 reinterpret_cast<caddr_t>(&reply));
  }
  clnt_destroy(c);
  return result;
}

int32_t task_list(const char* host, const bench::CallerNames& names, char* buffer, int32_t* size) {
  CLIENT* c = open(host);
  if (c == nullptr) return -1;
  task_list_args args{};
  credentials(names, &args.domain_length, &args.user_length, &args.domain.domain_len,
              &args.domain.domain_val, &args.user.user_len, &args.user.user_val);
  // The caller's integer is sent as the buffer size and overwritten with the reply's size
  // afterwards.
  args.buffer_size = size;
  task_list_reply reply{};
  reply.data.data_val = buffer;  // decoded in place
  int32_t result = -1;
  if (clnt_call(c, GET_TASK_LIST, reinterpret_cast<xdrproc_t>(xdr_task_list_args),
                reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_task_list_reply),
                reinterpret_cast<caddr_t>(&reply), kStandingTimeout) == RPC_SUCCESS) {
    if (reply.data_size != nullptr) *size = *reply.data_size;
    result = reply.status;
    // The data is the caller's buffer; without this null, clnt_freeres would try to free it.
    reply.data.data_val = nullptr;
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_task_list_reply),
                 reinterpret_cast<caddr_t>(&reply));
  }
  clnt_destroy(c);
  return result;
}

int32_t roles_list_ex(const char* host, int32_t* entryCount, RoleEntryEx* entries,
                      int32_t* totalCount) {
  CLIENT* c = open(host);
  if (c == nullptr) return -1;
  int32_t result = -1;
  reserved_args versionArgs{};
  version_reply version{};
  if (clnt_call(c, GET_SERVER_VERSION, reinterpret_cast<xdrproc_t>(xdr_reserved_args),
                reinterpret_cast<caddr_t>(&versionArgs),
                reinterpret_cast<xdrproc_t>(xdr_version_reply), reinterpret_cast<caddr_t>(&version),
                kStandingTimeout) == RPC_SUCCESS) {
    // Nothing in the version reply is used, but the list is requested only after this call has
    // succeeded.
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_version_reply),
                 reinterpret_cast<caddr_t>(&version));
    list_args args{0, entryCount};
    entry_list_reply reply{};
    if (clnt_call(c, GET_ROLES_LIST_EX, reinterpret_cast<xdrproc_t>(xdr_list_args),
                  reinterpret_cast<caddr_t>(&args),
                  reinterpret_cast<xdrproc_t>(xdr_entry_list_reply),
                  reinterpret_cast<caddr_t>(&reply), kRolesTimeout) == RPC_SUCCESS) {
      u_int n = reply.entries.entries_len;
      // *entryCount still holds the caller's room here, so the test has to come before the count
      // replaces it.
      if (reply.entry_count != nullptr && n <= static_cast<u_int>(*entryCount)) {
        *entryCount = *reply.entry_count;
        // Here the library allocated the array, so the entries are copied out and clnt_freeres may
        // release it.
        std::memcpy(entries, reply.entries.entries_val, n * sizeof(role_entry_ex));
      }
      if (reply.total_count != nullptr) *totalCount = *reply.total_count;
      result = reply.status;
      clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_entry_list_reply),
                   reinterpret_cast<caddr_t>(&reply));
    }
  }
  // Reached whether the calls succeeded or not, so the handle is released on both paths.
  clnt_destroy(c);
  return result;
}

int32_t decode_roles(const uint8_t* bytes, size_t size, RoleEntryEx* entries, uint32_t room) {
  XDR xdrs;
  // Decoding only reads the bytes, so casting away const does not change them.
  xdrmem_create(&xdrs, reinterpret_cast<char*>(const_cast<uint8_t*>(bytes)),
                static_cast<u_int>(size), XDR_DECODE);
  entry_list_reply reply{};
  reply.entries.entries_val = reinterpret_cast<role_entry_ex*>(entries);  // decoded in place
  bool ok = xdr_entry_list_reply(&xdrs, &reply) && reply.entries.entries_len <= room;
  // The count has to be saved before the length is cleared below; -1 reports a failed decode or
  // too many entries.
  int32_t count = ok ? static_cast<int32_t>(reply.entries.entries_len) : -1;
  // Detaches the caller's array, so that xdr_free releases only what the decoder allocated itself,
  // such as the optional counts.
  reply.entries.entries_val = nullptr;
  reply.entries.entries_len = 0;
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_entry_list_reply), reinterpret_cast<char*>(&reply));
  xdr_destroy(&xdrs);
  return count;
}

}  // namespace baseline
