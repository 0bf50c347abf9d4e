// --web.config.file: TLS and basic authentication, in the form that
// Prometheus's exporters share:
//   tls_server_config:
//     cert_file: server.crt     # relative paths are the file's folder's
//     key_file: server.key
//   basic_auth_users:
//     NAME: BCRYPT-HASH         # $2y$, $2b$ or $2a$
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace exporter {

struct WebConfig {
  std::string cert_file, key_file;           // both or neither
  std::map<std::string, std::string> users;  // name: bcrypt hash
  bool tls() const { return !cert_file.empty(); }
};

// Reads and checks the file: its keys, the hashes' form, and that the
// certificate and key load and match. Throws ConfigError naming the file.
WebConfig load_web_config(const std::string& path);

// Loads the certificate chain and key into an OpenSSL SSL_CTX; "" or why
// not, in OpenSSL's words.
std::string use_certificate(void* ssl_ctx, const std::string& cert_file,
                            const std::string& key_file);

// The users' check, thread-safe. A password once found right is kept as a
// SHA-256 digest, so that a scrape costs one bcrypt only the first time.
class Users {
 public:
  void set(std::map<std::string, std::string> users);
  bool empty() const;
  // Whether an Authorization header's value names a user and their password.
  bool allowed(const char* authorization);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> users_;
  std::map<std::string, std::string> known_;  // user: digest of a right password
};

}  // namespace exporter
