// Loaded in place of libcrypto for civetweb, which opens "libcrypto.so" by
// that name, the development package's: it holds nothing of its own and
// brings OpenSSL's libcrypto, where civetweb's look-ups then land.
