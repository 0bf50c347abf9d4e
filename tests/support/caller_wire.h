// The credential items a request of the calling thread must carry, built
// here with a Base64 of the test's own from the library's plain names.
#pragma once

#include <string>

#include "fake_server.h"

namespace testsupport {

std::string base64(const std::string& bytes);

struct CallerWire {
  Bytes lengths;  // callerDomainLength, callerUserLength
  Bytes body;     // reservedWord 0, callerDomain, callerUser as counted bytes
};

// For the calling thread (its identity cache is filled if empty).
CallerWire caller_wire();

}  // namespace testsupport
