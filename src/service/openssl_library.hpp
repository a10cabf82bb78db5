#pragma once

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace corvane_ai::service {

// The OpenSSL functions the client calls directly, under their own names,
// each with the type its header declares.
struct OpenSslLibrary {
  decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations;
  decltype(&::X509_get_default_cert_file) X509_get_default_cert_file;
  decltype(&::X509_get_default_cert_dir) X509_get_default_cert_dir;
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::ERR_clear_error) ERR_clear_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
  decltype(&::BIO_free) BIO_free;
  decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
  decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey;
  decltype(&::X509_free) X509_free;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::X509_check_private_key) X509_check_private_key;
};

// libssl and libcrypto, loaded on the first call (thread-safe) from the
// sonames the build was linked against, the ones libcurl uses too; throws an
// Error when they cannot be loaded.
const OpenSslLibrary& openssl();

}  // namespace corvane_ai::service
