#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/error.h"
#include "platform/posix/shared_library.h"

namespace quorl {

// The OpenSSL functions the program calls, each named and typed as OpenSSL declares it. The
// program does not link OpenSSL: a later run needs none of it, and linked in, its tables of
// addresses would be relocated at every start. The POSIX half calls OpenSSL only through
// here, macros included (SSL_CTX_set_min_proto_version is SSL_CTX_ctrl, OPENSSL_free is
// CRYPTO_free), so that no OpenSSL symbol is linked; the linker refuses any call that isn't.
class OpenSsl {
public:
    // Finds every function below in the loaded libraries.
    OpenSsl(void* libcrypto, void* libssl) : libcrypto_(libcrypto), libssl_(libssl) {}

    // Whether every function was found, or the first that was not.
    [[nodiscard]] Result<void> complete() const;

private:
    // Declared before the functions, so that they are there to find them.
    FunctionFinder libcrypto_;
    FunctionFinder libssl_;

public:
    decltype(&::BIO_clear_flags) BIO_clear_flags = libcrypto_("BIO_clear_flags");
    decltype(&::BIO_get_data) BIO_get_data = libcrypto_("BIO_get_data");
    decltype(&::BIO_get_new_index) BIO_get_new_index = libcrypto_("BIO_get_new_index");
    decltype(&::BIO_meth_free) BIO_meth_free = libcrypto_("BIO_meth_free");
    decltype(&::BIO_meth_new) BIO_meth_new = libcrypto_("BIO_meth_new");
    decltype(&::BIO_meth_set_ctrl) BIO_meth_set_ctrl = libcrypto_("BIO_meth_set_ctrl");
    decltype(&::BIO_meth_set_read) BIO_meth_set_read = libcrypto_("BIO_meth_set_read");
    decltype(&::BIO_meth_set_write) BIO_meth_set_write = libcrypto_("BIO_meth_set_write");
    decltype(&::BIO_new) BIO_new = libcrypto_("BIO_new");
    decltype(&::BIO_set_data) BIO_set_data = libcrypto_("BIO_set_data");
    decltype(&::BIO_set_flags) BIO_set_flags = libcrypto_("BIO_set_flags");
    decltype(&::BIO_set_init) BIO_set_init = libcrypto_("BIO_set_init");
    decltype(&::BIO_test_flags) BIO_test_flags = libcrypto_("BIO_test_flags");
    decltype(&::BN_bin2bn) BN_bin2bn = libcrypto_("BN_bin2bn");
    decltype(&::BN_free) BN_free = libcrypto_("BN_free");
    decltype(&::CRYPTO_free) CRYPTO_free = libcrypto_("CRYPTO_free");
    decltype(&::ECDSA_SIG_free) ECDSA_SIG_free = libcrypto_("ECDSA_SIG_free");
    decltype(&::ECDSA_SIG_new) ECDSA_SIG_new = libcrypto_("ECDSA_SIG_new");
    decltype(&::ECDSA_SIG_set0) ECDSA_SIG_set0 = libcrypto_("ECDSA_SIG_set0");
    decltype(&::ERR_clear_error) ERR_clear_error = libcrypto_("ERR_clear_error");
    decltype(&::ERR_error_string_n) ERR_error_string_n = libcrypto_("ERR_error_string_n");
    decltype(&::ERR_get_error) ERR_get_error = libcrypto_("ERR_get_error");
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = libcrypto_("EVP_DigestFinal_ex");
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = libcrypto_("EVP_DigestInit_ex");
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = libcrypto_("EVP_DigestUpdate");
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = libcrypto_("EVP_MD_CTX_free");
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = libcrypto_("EVP_MD_CTX_new");
    decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free = libcrypto_("EVP_PKEY_CTX_free");
    decltype(&::EVP_PKEY_CTX_new) EVP_PKEY_CTX_new = libcrypto_("EVP_PKEY_CTX_new");
    decltype(&::EVP_PKEY_CTX_new_from_name) EVP_PKEY_CTX_new_from_name =
        libcrypto_("EVP_PKEY_CTX_new_from_name");
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = libcrypto_("EVP_PKEY_free");
    decltype(&::EVP_PKEY_fromdata) EVP_PKEY_fromdata = libcrypto_("EVP_PKEY_fromdata");
    decltype(&::EVP_PKEY_fromdata_init) EVP_PKEY_fromdata_init =
        libcrypto_("EVP_PKEY_fromdata_init");
    decltype(&::EVP_PKEY_verify) EVP_PKEY_verify = libcrypto_("EVP_PKEY_verify");
    decltype(&::EVP_PKEY_verify_init) EVP_PKEY_verify_init = libcrypto_("EVP_PKEY_verify_init");
    decltype(&::EVP_sha1) EVP_sha1 = libcrypto_("EVP_sha1");
    decltype(&::EVP_sha256) EVP_sha256 = libcrypto_("EVP_sha256");
    decltype(&::OSSL_PARAM_construct_end) OSSL_PARAM_construct_end =
        libcrypto_("OSSL_PARAM_construct_end");
    decltype(&::OSSL_PARAM_construct_octet_string) OSSL_PARAM_construct_octet_string =
        libcrypto_("OSSL_PARAM_construct_octet_string");
    decltype(&::OSSL_PARAM_construct_utf8_string) OSSL_PARAM_construct_utf8_string =
        libcrypto_("OSSL_PARAM_construct_utf8_string");
    decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string =
        libcrypto_("X509_verify_cert_error_string");
    decltype(&::i2d_ECDSA_SIG) i2d_ECDSA_SIG = libcrypto_("i2d_ECDSA_SIG");
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl = libssl_("SSL_CTX_ctrl");
    decltype(&::SSL_CTX_free) SSL_CTX_free = libssl_("SSL_CTX_free");
    decltype(&::SSL_CTX_new) SSL_CTX_new = libssl_("SSL_CTX_new");
    decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths =
        libssl_("SSL_CTX_set_default_verify_paths");
    decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify = libssl_("SSL_CTX_set_verify");
    decltype(&::SSL_connect) SSL_connect = libssl_("SSL_connect");
    decltype(&::SSL_ctrl) SSL_ctrl = libssl_("SSL_ctrl");
    decltype(&::SSL_free) SSL_free = libssl_("SSL_free");
    decltype(&::SSL_get_error) SSL_get_error = libssl_("SSL_get_error");
    decltype(&::SSL_get_verify_result) SSL_get_verify_result = libssl_("SSL_get_verify_result");
    decltype(&::SSL_get_version) SSL_get_version = libssl_("SSL_get_version");
    decltype(&::SSL_new) SSL_new = libssl_("SSL_new");
    decltype(&::SSL_read_ex) SSL_read_ex = libssl_("SSL_read_ex");
    decltype(&::SSL_set1_host) SSL_set1_host = libssl_("SSL_set1_host");
    decltype(&::SSL_set_bio) SSL_set_bio = libssl_("SSL_set_bio");
    decltype(&::SSL_set_hostflags) SSL_set_hostflags = libssl_("SSL_set_hostflags");
    decltype(&::SSL_write_ex) SSL_write_ex = libssl_("SSL_write_ex");
    decltype(&::TLS_client_method) TLS_client_method = libssl_("TLS_client_method");
};

// The system's OpenSSL 3 (libcrypto.so.3, libssl.so.3), loaded at the first call from any
// thread; every later call returns the same functions, or the same failure when a library or
// a function can't be found.
[[nodiscard]] Result<const OpenSsl*> load_openssl();

} // namespace quorl
