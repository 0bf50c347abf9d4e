/*
 * Turns the web configuration file into a WebConfig and checks requests' passwords against its
 * users. load_web_config refuses what it does not know and tries the certificate and key in a
 * context of its own, so that a bad pair fails at load. Users keeps the hashes and the digests of
 * passwords found right under one mutex. Its allowed() answers from a digest when it can and
 * otherwise runs bcrypt with the mutex released, while set() replaces the users and forgets the
 * digests.
 */
#include "webconfig.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <memory>

#include "modules.h"

namespace exporter {
namespace {

// Reports the oldest queued error and empties the rest of this thread's queue, so that a later
// failure is not explained by a leftover.
std::string openssl_error() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// Checks the form only: "$2y$", two cost digits, "$" and 53 characters make 60. The cost and those
// characters are not looked at.
bool bcrypt_hash(const std::string& h) {
  return h.size() == 60 && h[0] == '$' && h[1] == '2' &&
         (h[2] == 'a' || h[2] == 'b' || h[2] == 'y') && h[3] == '$';
}

// "/etc/x/web.yml" and "server.crt" give "/etc/x/server.crt". An empty name stays empty, so that
// the caller's test for a missing file still sees it.
std::string beside(const std::string& config, const std::string& file) {
  if (file.empty() || file.front() == '/') return file;
  size_t slash = config.rfind('/');
  return slash == std::string::npos ? file : config.substr(0, slash + 1) + file;
}

// The low `count` bits of `bits` are those not yet written out. "TWE=" brings 6, then 12 (writes
// "M", keeps 4), then 10 (writes "a"), and the last 2 are dropped. The result means something only
// when *ok is true.
std::string base64_decode(const std::string& in, bool* ok) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  size_t end = in.size();
  while (end > 0 && in[end - 1] == '=') --end;
  *ok = in.size() - end <= 2 && in.size() % 4 == 0;
  for (size_t i = 0; i < end && *ok; ++i) {
    char c = in[i];
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) *ok = false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// The digest is returned as raw bytes, not as hex.
std::string sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Whether `password` hashes to `hash` under bcrypt.
bool bcrypt_matches(const std::string& password, const std::string& hash) {
  // crypt_data is large, so it goes on the heap rather than a thread's stack, and crypt_r wants it
  // zeroed before its first use.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* got = crypt_r(password.c_str(), hash.c_str(), data.get());
  // crypt_r may fail with null or with a text that begins with '*'. The lengths must agree before
  // CRYPTO_memcmp, which reads hash.size() bytes of both and takes the same time wherever they
  // differ.
  return got != nullptr && got[0] != '*' && std::strlen(got) == hash.size() &&
         CRYPTO_memcmp(got, hash.data(), hash.size()) == 0;
}

// Compared against when the user is unknown, so that the answer takes as
// long as for a known one.
const char kNobody[] = "$2b$10$Lqdf28Mfbt5bZ6k0FGuLbusrSVn4MH.z/ov4FvdQXh2i/.jv4c28q";

}  // namespace

WebConfig load_web_config(const std::string& path) {
  YAML::Node root = load_config_file(path);
  WebConfig config;
  if (root.IsNull()) return config;
  if (!root.IsMap()) config_fail(path, "not a map");
  try {
    for (const auto& entry : root) {
      std::string key = entry.first.as<std::string>();
      const YAML::Node& body = entry.second;
      if (key == "tls_server_config") {
        if (!body.IsMap()) config_fail(path, "tls_server_config is not a map");
        for (const auto& k : body) {
          std::string name = k.first.as<std::string>();
          if (name == "cert_file")
            config.cert_file = beside(path, k.second.as<std::string>());
          else if (name == "key_file")
            config.key_file = beside(path, k.second.as<std::string>());
          else
            config_fail(path, "tls_server_config: unknown or unsupported key \"" + name + "\"");
        }
        // The first test finds one file without the other; the second finds both missing, as in an
        // empty map.
        if (config.cert_file.empty() != config.key_file.empty() || config.cert_file.empty())
          config_fail(path, "tls_server_config needs both cert_file and key_file");
      } else if (key == "basic_auth_users") {
        if (!body.IsMap()) config_fail(path, "basic_auth_users is not a map");
        for (const auto& u : body) {
          std::string name = u.first.as<std::string>(), hash = u.second.as<std::string>();
          // The header's pair is split at its first colon, so a name holding one could never
          // match.
          if (name.empty() || name.find(':') != std::string::npos)
            config_fail(path, "basic_auth_users: \"" + name + "\" is not a user name");
          if (!bcrypt_hash(hash))
            config_fail(path,
                        "basic_auth_users: " + name + ": not a bcrypt hash ($2y$, $2b$ or $2a$)");
          config.users[name] = hash;
        }
      } else {
        config_fail(path, "unknown or unsupported key \"" + key + "\"");
      }
    }
  } catch (const YAML::Exception& e) {
    // Reached when as<std::string>() meets a node that is not a scalar, such as a list given for
    // cert_file.
    config_fail(path, e.what());
  }
  if (config.tls()) {
    // A trial context, freed at the end of this block; nothing of it is kept but the verdict.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                          SSL_CTX_free);
    std::string problem =
        ctx ? use_certificate(ctx.get(), config.cert_file, config.key_file) : openssl_error();
    if (!problem.empty()) config_fail(path, problem);
  }
  return config;
}

std::string use_certificate(void* ssl_ctx, const std::string& cert_file,
                            const std::string& key_file) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  // Errors left by earlier calls on this thread would otherwise be reported first.
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1)
    return cert_file + ": " + openssl_error();
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return key_file + ": " + openssl_error();
  if (SSL_CTX_check_private_key(ctx) != 1)
    return key_file + ": the key is not the certificate's: " + openssl_error();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  return "";
}

void Users::set(std::map<std::string, std::string> users) {
  std::lock_guard<std::mutex> lock(mutex_);
  users_ = std::move(users);
  // allowed() trusts a digest without looking at the hash, so one kept past this point would still
  // admit a password that has been changed.
  known_.clear();
}

bool Users::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return users_.empty();
}

bool Users::allowed(const char* authorization) {
  if (authorization == nullptr) return false;
  std::string value = authorization;
  if (value.size() < 6 || strncasecmp(value.c_str(), "Basic ", 6) != 0) return false;
  size_t start = value.find_first_not_of(' ', 6);
  size_t end = value.find_last_not_of(" \t");
  // Nothing but spaces follows the scheme.
  if (start == std::string::npos) return false;
  bool ok = false;
  std::string pair = base64_decode(value.substr(start, end + 1 - start), &ok);
  size_t colon = pair.find(':');
  if (!ok || colon == std::string::npos) return false;
  // The first colon splits the pair, so a password may hold more: "ann:a:b" is user "ann" with
  // password "a:b".
  std::string user = pair.substr(0, colon), password = pair.substr(colon + 1);
  // The zero byte keeps "ab" with "c" apart from "a" with "bc".
  std::string digest = sha256(user + '\0' + password);
  std::string hash;
  {
    // The hash is copied out so that the slow bcrypt below runs unlocked and does not hold up
    // other requests.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = users_.find(user);
    if (found != users_.end()) {
      hash = found->second;
      auto seen = known_.find(user);
      if (seen != known_.end() && seen->second.size() == digest.size() &&
          CRYPTO_memcmp(seen->second.data(), digest.data(), digest.size()) == 0)
        return true;
    }
  }
  // load_web_config lets no empty hash through, so an empty one means that the name was not found.
  if (hash.empty()) {
    bcrypt_matches(password, kNobody);
    return false;
  }
  if (!bcrypt_matches(password, hash)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // set() may have run during the bcrypt. Unless the hash is still the same, the digest would
  // vouch for the old password under the new users. This request is still allowed, by the hash it
  // was checked against.
  auto found = users_.find(user);
  if (found != users_.end() && found->second == hash) known_[user] = digest;
  return true;
}

}  // namespace exporter
