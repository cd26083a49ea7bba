#include "platform/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <optional>
#include <string>

#include "base/run_events.h"

namespace quorl {
namespace {

struct SslContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioMethodDeleter {
    void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};

// The OpenSSL error queue's oldest entry, or `fallback` when it is empty.
std::string openssl_error_text(std::string_view fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(fallback);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The TLS session's view of the transport. OpenSSL reads and writes through these, so the
// transport's own failures (a time-out above all) are kept to be reported as they are.
struct Transport {
    std::unique_ptr<Stream> stream;
    std::optional<Error> failure;
};

int transport_read(BIO* bio, char* buffer, int size) {
    auto* transport = static_cast<Transport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    auto received = transport->stream->read_some(
        std::as_writable_bytes(std::span(buffer, static_cast<std::size_t>(size))));
    if (!received) {
        transport->failure = std::move(received).error();
        return -1;
    }
    if (*received == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(*received);
}

int transport_write(BIO* bio, const char* data, int size) {
    auto* transport = static_cast<Transport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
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
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) ? 1 : 0;
    default:
        return 0;
    }
}

class OpenSslStream final : public Stream {
public:
    OpenSslStream(std::unique_ptr<Transport> transport,
                  std::unique_ptr<BIO_METHOD, BioMethodDeleter> method,
                  std::unique_ptr<SSL_CTX, SslContextDeleter> context,
                  std::unique_ptr<SSL, SslDeleter> ssl)
        : transport_(std::move(transport)), method_(std::move(method)),
          context_(std::move(context)), ssl_(std::move(ssl)) {}

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        std::size_t received = 0;
        if (SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &received) == 1)
            return received;
        // Only the peer's close_notify ends the stream. A transport that ends without one
        // (OpenSSL's "unexpected eof") may have cut the data short, so that read fails.
        int reason = SSL_get_error(ssl_.get(), 0);
        if (reason == SSL_ERROR_ZERO_RETURN)
            return 0;
        return std::unexpected(failure("Can't receive over TLS"));
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        std::size_t sent = 0;
        if (SSL_write_ex(ssl_.get(), data.data(), data.size(), &sent) == 1)
            return {};
        return std::unexpected(failure("Can't send over TLS"));
    }

    Result<void> handshake(std::string_view server_name) {
        if (SSL_connect(ssl_.get()) == 1) {
            report_event("tls", std::string(SSL_get_version(ssl_.get())) + " with " +
                                    std::string(server_name) + ", certificate accepted");
            return {};
        }
        return std::unexpected(
            failure("TLS handshake with " + std::string(server_name) + " failed"));
    }

private:
    // The transport's failure when there is one, or else OpenSSL's own.
    Error failure(std::string_view what) {
        std::string library_text = openssl_error_text("connection failed"); // empties the queue
        if (transport_->failure) {
            Error cause = std::move(*transport_->failure);
            transport_->failure.reset();
            return cause;
        }
        long verdict = SSL_get_verify_result(ssl_.get());
        if (verdict != X509_V_OK)
            return wrap_error(std::string(what) + ": " + X509_verify_cert_error_string(verdict));
        return wrap_error(std::string(what) + ": " + library_text);
    }

    // Declared in the order they must outlive each other: the session uses the rest.
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<BIO_METHOD, BioMethodDeleter> method_;
    std::unique_ptr<SSL_CTX, SslContextDeleter> context_;
    std::unique_ptr<SSL, SslDeleter> ssl_;
};

Error setup_failure(std::string_view what) {
    return wrap_error(std::string(what) + ": " + openssl_error_text("unknown error"));
}

} // namespace

Result<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> transport,
                                          std::string_view server_name) {
    std::unique_ptr<SSL_CTX, SslContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return std::unexpected(setup_failure("Can't set up TLS"));
    // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
    if (SSL_CTX_set_default_verify_paths(context.get()) != 1 ||
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1)
        return std::unexpected(setup_failure("Can't set up TLS"));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

    std::unique_ptr<BIO_METHOD, BioMethodDeleter> method(
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorl transport"));
    if (!method || BIO_meth_set_read(method.get(), transport_read) != 1 ||
        BIO_meth_set_write(method.get(), transport_write) != 1 ||
        BIO_meth_set_ctrl(method.get(), transport_control) != 1)
        return std::unexpected(setup_failure("Can't set up TLS"));

    std::string name(server_name);
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1 ||
        SSL_set1_host(ssl.get(), name.c_str()) != 1)
        return std::unexpected(setup_failure("Can't set up TLS"));
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

    auto state = std::make_unique<Transport>(Transport{std::move(transport), std::nullopt});
    BIO* bio = BIO_new(method.get());
    if (!bio)
        return std::unexpected(setup_failure("Can't set up TLS"));
    BIO_set_data(bio, state.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl.get(), bio, bio); // the session owns the BIO from here on

    auto stream = std::make_unique<OpenSslStream>(std::move(state), std::move(method),
                                                  std::move(context), std::move(ssl));
    TRY(stream->handshake(name));
    return stream;
}

} // namespace quorl
