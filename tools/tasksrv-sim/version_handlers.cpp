// Procedure 33: the RPC server version word.
#include <string>

#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "sim.h"

namespace {

void server_version(sim::Exchange& exchange) {
  talvane::VersionRequest request{};
  if (!exchange.arguments<talvane::xdr_ReservedWordRequest>(&request)) return;
  int32_t word = sim::config().versionWord;
  // The reply points at the local word rather than holding a copy, so word must stay in scope
  // until the reply call returns.
  talvane::VersionReply reply{&word};
  exchange.set_outcome("version word " + std::to_string(word));
  exchange.reply<talvane::xdr_VersionReply>(&reply);
}

const bool registered =
    sim::add_handler(talvane::kProcServerVersion, sim::Access::kReads, server_version);

}  // namespace
