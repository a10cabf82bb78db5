/*
 * Fills one table of OpenSSL function pointers and hands out the same table to each caller. The
 * static build takes their addresses at link time; otherwise they are looked up by name in libssl
 * and libcrypto. If that throws, the static stays uninitialised and the next call tries again.
 */
#include "service/openssl_library.hpp"

#ifndef CORVANE_STATIC
#include "system/shared_library.hpp"
#endif

namespace corvane_ai::service {

const OpenSslLibrary& openssl() {
  static const OpenSslLibrary functions = [] {
    // The pointers start out indeterminate, so a member added to the struct needs its own
    // CORVANE_BIND line below.
    OpenSslLibrary result;
#ifdef CORVANE_STATIC
    // Linked in: the functions are OpenSSL's own.
#define CORVANE_BIND(library, name) result.name = &::name
#else
    system::SharedLibrary crypto(CORVANE_LIBCRYPTO_SONAME);
    system::SharedLibrary ssl(CORVANE_LIBSSL_SONAME);
#define CORVANE_BIND(library, name) library.bind(result.name, #name)
#endif
    CORVANE_BIND(ssl, SSL_CTX_load_verify_locations);
    CORVANE_BIND(crypto, X509_get_default_cert_file);
    CORVANE_BIND(crypto, X509_get_default_cert_dir);
    CORVANE_BIND(crypto, ERR_get_error);
    CORVANE_BIND(crypto, ERR_clear_error);
    CORVANE_BIND(crypto, ERR_error_string_n);
    CORVANE_BIND(crypto, BIO_new_mem_buf);
    CORVANE_BIND(crypto, BIO_free);
    CORVANE_BIND(crypto, PEM_read_bio_X509);
    CORVANE_BIND(crypto, PEM_read_bio_PrivateKey);
    CORVANE_BIND(crypto, X509_free);
    CORVANE_BIND(crypto, EVP_PKEY_free);
    CORVANE_BIND(crypto, X509_check_private_key);
#undef CORVANE_BIND
    return result;
  }();
  return functions;
}

}  // namespace corvane_ai::service
