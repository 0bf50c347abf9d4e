// Loaded in place of libssl for civetweb, which opens "libssl.so" and looks
// its functions up there at run time: it forwards them to OpenSSL, and
// gives civetweb SSL_get_peer_certificate, which OpenSSL 3 renamed.
#include <openssl/ssl.h>

#undef SSL_get_peer_certificate

extern "C" {
X509* SSL_get_peer_certificate(const SSL* ssl);
}

// Both take a reference that the caller frees.
X509* SSL_get_peer_certificate(const SSL* ssl) { return SSL_get1_peer_certificate(ssl); }
