#include "platform/tls.h"

#include <openssl/x509v3.h>

#include <climits>
#include <optional>
#include <string>

#include "base/run_events.h"
#include "platform/posix/openssl_library.h"

namespace quorl {
namespace {

using SslContext = std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&::SSL_free)>;
using BioMethod = std::unique_ptr<BIO_METHOD, decltype(&::BIO_meth_free)>;

// The OpenSSL error queue's oldest entry, or `fallback` when it is empty.
std::string openssl_error_text(const OpenSsl& openssl, std::string_view fallback) {
    unsigned long code = openssl.ERR_get_error();
    openssl.ERR_clear_error();
    if (code == 0)
        return std::string(fallback);
    char text[256];
    openssl.ERR_error_string_n(code, text, sizeof text);
    return text;
}

// OpenSSL calls the transport back only from a session made with the loaded functions.
const OpenSsl& loaded_openssl() { return **load_openssl(); }

// The TLS session's view of the transport. OpenSSL reads and writes through these, so the
// transport's own failures (a time-out above all) are kept to be reported as they are.
struct Transport {
    std::unique_ptr<Stream> stream;
    std::optional<Error> failure;
};

// What BIO_clear_retry_flags clears.
constexpr int retry_flags = BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY;

int transport_read(BIO* bio, char* buffer, int size) {
    const OpenSsl& openssl = loaded_openssl();
    auto* transport = static_cast<Transport*>(openssl.BIO_get_data(bio));
    openssl.BIO_clear_flags(bio, retry_flags);
    auto received = transport->stream->read_some(
        std::as_writable_bytes(std::span(buffer, static_cast<std::size_t>(size))));
    if (!received) {
        transport->failure = std::move(received).error();
        return -1;
    }
    if (*received == 0)
        openssl.BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(*received);
}

int transport_write(BIO* bio, const char* data, int size) {
    const OpenSsl& openssl = loaded_openssl();
    auto* transport = static_cast<Transport*>(openssl.BIO_get_data(bio));
    openssl.BIO_clear_flags(bio, retry_flags);
    auto sent = transport->stream->write_all(
        std::as_bytes(std::span(data, static_cast<std::size_t>(size))));
    if (!sent) {
        transport->failure = std::move(sent).error();
        return -1;
    }
    return size;
}

long transport_control(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return loaded_openssl().BIO_test_flags(bio, BIO_FLAGS_IN_EOF) ? 1 : 0;
    default:
        return 0;
    }
}

class OpenSslStream final : public Stream {
public:
    OpenSslStream(const OpenSsl& openssl, std::unique_ptr<Transport> transport, BioMethod method,
                  SslContext context, Ssl ssl)
        : openssl_(openssl), transport_(std::move(transport)), method_(std::move(method)),
          context_(std::move(context)), ssl_(std::move(ssl)) {}

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        std::size_t received = 0;
        if (openssl_.SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &received) == 1)
            return received;
        // Only the peer's close_notify ends the stream. A transport that ends without one
        // (OpenSSL's "unexpected eof") may have cut the data short, so that read fails.
        int reason = openssl_.SSL_get_error(ssl_.get(), 0);
        if (reason == SSL_ERROR_ZERO_RETURN)
            return 0;
        return std::unexpected(failure("Can't receive over TLS"));
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        std::size_t sent = 0;
        if (openssl_.SSL_write_ex(ssl_.get(), data.data(), data.size(), &sent) == 1)
            return {};
        return std::unexpected(failure("Can't send over TLS"));
    }

    Result<void> handshake(std::string_view server_name) {
        if (openssl_.SSL_connect(ssl_.get()) == 1) {
            report_event("tls", std::string(openssl_.SSL_get_version(ssl_.get())) + " with " +
                                    std::string(server_name) + ", certificate accepted");
            return {};
        }
        return std::unexpected(
            failure("TLS handshake with " + std::string(server_name) + " failed"));
    }

private:
    // The transport's failure when there is one, or else OpenSSL's own.
    Error failure(std::string_view what) {
        // empties the queue
        std::string library_text = openssl_error_text(openssl_, "connection failed");
        if (transport_->failure) {
            Error cause = std::move(*transport_->failure);
            transport_->failure.reset();
            return cause;
        }
        long verdict = openssl_.SSL_get_verify_result(ssl_.get());
        if (verdict != X509_V_OK)
            return wrap_error(std::string(what) + ": " +
                              openssl_.X509_verify_cert_error_string(verdict));
        return wrap_error(std::string(what) + ": " + library_text);
    }

    const OpenSsl& openssl_;
    // Declared in the order they must outlive each other: the session uses the rest.
    std::unique_ptr<Transport> transport_;
    BioMethod method_;
    SslContext context_;
    Ssl ssl_;
};

Error setup_failure(const OpenSsl& openssl, std::string_view what) {
    return wrap_error(std::string(what) + ": " + openssl_error_text(openssl, "unknown error"));
}

} // namespace

Result<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> transport,
                                          std::string_view server_name) {
    const OpenSsl& openssl = *TRY(load_openssl());
    SslContext context(openssl.SSL_CTX_new(openssl.TLS_client_method()), openssl.SSL_CTX_free);
    if (!context)
        return std::unexpected(setup_failure(openssl, "Can't set up TLS"));
    // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR. The minimum version is what
    // SSL_CTX_set_min_proto_version sets.
    if (openssl.SSL_CTX_set_default_verify_paths(context.get()) != 1 ||
        openssl.SSL_CTX_ctrl(context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION,
                             nullptr) != 1)
        return std::unexpected(setup_failure(openssl, "Can't set up TLS"));
    openssl.SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

    BioMethod method(openssl.BIO_meth_new(openssl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                          "quorl transport"),
                     openssl.BIO_meth_free);
    if (!method || openssl.BIO_meth_set_read(method.get(), transport_read) != 1 ||
        openssl.BIO_meth_set_write(method.get(), transport_write) != 1 ||
        openssl.BIO_meth_set_ctrl(method.get(), transport_control) != 1)
        return std::unexpected(setup_failure(openssl, "Can't set up TLS"));

    std::string name(server_name);
    Ssl ssl(openssl.SSL_new(context.get()), openssl.SSL_free);
    // The server name's control is what SSL_set_tlsext_host_name sends.
    if (!ssl ||
        openssl.SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         name.data()) != 1 ||
        openssl.SSL_set1_host(ssl.get(), name.c_str()) != 1)
        return std::unexpected(setup_failure(openssl, "Can't set up TLS"));
    openssl.SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

    auto state = std::make_unique<Transport>(Transport{std::move(transport), std::nullopt});
    BIO* bio = openssl.BIO_new(method.get());
    if (!bio)
        return std::unexpected(setup_failure(openssl, "Can't set up TLS"));
    openssl.BIO_set_data(bio, state.get());
    openssl.BIO_set_init(bio, 1);
    openssl.SSL_set_bio(ssl.get(), bio, bio); // the session owns the BIO from here on

    auto stream = std::make_unique<OpenSslStream>(openssl, std::move(state), std::move(method),
                                                  std::move(context), std::move(ssl));
    TRY(stream->handshake(name));
    return stream;
}

} // namespace quorl
