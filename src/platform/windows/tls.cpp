/*
 * Runs a TLS client session over another Stream through SChannel. start_tls loads the system
 * functions, acquires credentials and hands both to a SchannelStream, whose handshake and session
 * check must succeed before the caller gets it. From then on write_all wraps plaintext into
 * records, while read_some moves bytes from the transport into `incoming_`, decrypts them into
 * `plain_` and hands them out. The handshake shares `incoming_` with decryption, since one
 * transport read may end in the middle of either's data. A handshake message met while reading
 * runs the negotiation and the checks again.
 */
#include <windows.h>
#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS, which name UNICODE_STRING from subauth.h.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include "platform/tls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_events.h"
#include "platform/tls_transport_end.h"
#include "platform/windows/os_error.h"
#include "platform/windows/system_library.h"
#include "platform/windows/wine.h"

namespace quorl {
namespace {

// Certificates are checked by verify_server_certificate, against the system's roots and
// the host name, the same way on every Windows version and under Wine.
constexpr unsigned long request_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                        ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                        ISC_REQ_MANUAL_CRED_VALIDATION;

// Shared by both credential structures. SChannel is told not to judge the server's certificate, so
// verify_server_certificate has to run after every handshake. It is also told not to pick a client
// certificate by itself, which is why negotiate must handle a server that asks for one.
constexpr DWORD credential_flags =
    SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION | SCH_USE_STRONG_CRYPTO;

// Room added to `incoming_` for each transport read, not a limit on a record: a full TLS record
// with its header and trailer is larger than this and takes more than one read.
constexpr std::size_t receive_size = 16 * 1024;

// SECURITY_STATUS is signed and its failures are negative; the cast keeps the bits, so the code
// reads as the usual 0x8009.... value.
Error sspi_error(std::string_view what, SECURITY_STATUS status) {
    return error_from_windows(what, static_cast<DWORD>(status));
}

struct CertificateFunctions {
    decltype(&CertGetCertificateChain) get_chain;
    decltype(&CertVerifyCertificateChainPolicy) verify_chain_policy;
    decltype(&CertFreeCertificateChain) free_chain;
    decltype(&CertFreeCertificateContext) free_certificate;
};

// What a TLS session calls in secur32, whose table SSPI hands out whole, and in crypt32.
struct TlsFunctions {
    const SecurityFunctionTableW* sspi;
    CertificateFunctions certificates;
};

// Each step returns on failure, so a caller that gets a TlsFunctions can call every pointer in it
// without a null check. The two modules are not released here, because the pointers lead into
// them.
Result<TlsFunctions> load_tls_functions() {
    const HMODULE secur32 = TRY(load_system_library(L"secur32.dll"));
    INIT_SECURITY_INTERFACE_W init_security_interface = nullptr;
    TRY(find_function(secur32, "InitSecurityInterfaceW", init_security_interface));
    TlsFunctions functions{init_security_interface(), {}};
    if (!functions.sspi)
        return fail_with("Can't set up TLS: the system offers no SSPI function table");

    const HMODULE crypt32 = TRY(load_system_library(L"crypt32.dll"));
    CertificateFunctions& certificates = functions.certificates;
    TRY(find_function(crypt32, "CertGetCertificateChain", certificates.get_chain));
    TRY(find_function(crypt32, "CertVerifyCertificateChainPolicy",
                      certificates.verify_chain_policy));
    TRY(find_function(crypt32, "CertFreeCertificateChain", certificates.free_chain));
    TRY(find_function(crypt32, "CertFreeCertificateContext", certificates.free_certificate));
    return functions;
}

// TLS 1.2, and TLS 1.3 where the system has it. Systems that predate SCH_CREDENTIALS
// refuse it; for them the older structure allows TLS 1.2 alone.
Result<CredHandle> acquire_credentials(const SecurityFunctionTableW& sspi) {
    CredHandle handle;
    TLS_PARAMETERS parameters{};
    // The field names what is disabled, so the mask is inverted: every protocol bit is set except
    // those of the TLS 1.2 and TLS 1.3 client.
    parameters.grbitDisabledProtocols = ~DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT};
    SCH_CREDENTIALS credentials{};
    credentials.dwVersion = SCH_CREDENTIALS_VERSION;
    credentials.dwFlags = credential_flags;
    credentials.cTlsParameters = 1;
    credentials.pTlsParameters = &parameters;
    // `credentials` points to `parameters`, so both must stay alive through this call. Any failure
    // here, not just an unknown structure version, leads to the second attempt, and only the
    // status of that one is reported.
    SECURITY_STATUS status = sspi.AcquireCredentialsHandleW(
        nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &credentials,
        nullptr, nullptr, &handle, nullptr);
    if (status == SEC_E_OK)
        return handle;

    SCHANNEL_CRED old_credentials{};
    old_credentials.dwVersion = SCHANNEL_CRED_VERSION;
    old_credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    old_credentials.dwFlags = credential_flags;
    status = sspi.AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                            SECPKG_CRED_OUTBOUND, nullptr, &old_credentials,
                                            nullptr, nullptr, &handle, nullptr);
    if (status != SEC_E_OK)
        return std::unexpected(sspi_error("Can't set up TLS", status));
    return handle;
}

// Frees the certificate on every way out of verify_server_certificate. It stays null, and nothing
// is freed, when the query fails. The functions are held by reference and must outlive the owner.
struct CertificateOwner {
    const CertificateFunctions& functions;
    PCCERT_CONTEXT certificate = nullptr;
    ~CertificateOwner() {
        if (certificate)
            functions.free_certificate(certificate);
    }
};

struct ChainOwner {
    const CertificateFunctions& functions;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ~ChainOwner() {
        if (chain)
            functions.free_chain(chain);
    }
};

// The chain must lead to a root the system trusts and the certificate must name the host.
Result<void> verify_server_certificate(const TlsFunctions& functions, CtxtHandle& context,
                                       const std::wstring& server_name,
                                       std::string_view name_text) {
    // Declared before the chain, so it is destroyed after it.
    CertificateOwner server{functions.certificates};
    SECURITY_STATUS status = functions.sspi->QueryContextAttributesW(
        &context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server.certificate);
    if (status != SEC_E_OK)
        return std::unexpected(sspi_error("TLS server sent no certificate", status));

    // The chain must be good for server authentication: with a single usage listed under AND, a
    // certificate issued only for another purpose, such as signing code, leaves an error in the
    // trust status.
    LPSTR server_usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_parameters{};
    chain_parameters.cbSize = sizeof chain_parameters;
    chain_parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_parameters.RequestedUsage.Usage.rgpszUsageIdentifier = server_usage;
    ChainOwner chain{functions.certificates};
    // The certificate's own store is passed as an additional one, because SChannel puts the
    // intermediate certificates the server sent there; without it a chain could be built only from
    // what the system already has or can fetch. The null time means now.
    if (!functions.certificates.get_chain(nullptr, server.certificate, nullptr,
                                          server.certificate->hCertStore, &chain_parameters, 0,
                                          nullptr, &chain.chain))
        return std::unexpected(error_from_windows("Can't build the TLS certificate chain"));

    // Wine's SSL policy passes a chain that ends before any root, so every trust error of
    // the chain is refused here first.
    if (DWORD trust_errors = chain.chain->TrustStatus.dwErrorStatus; trust_errors != 0) {
        // Room for "0x", the eight digits of a full DWORD and the NUL, eleven characters in all.
        char code[16];
        std::snprintf(code, sizeof code, "0x%lx", trust_errors);
        return fail_with("TLS certificate of " + std::string(name_text) +
                         " refused: its chain is not trusted (status " + code + ")");
    }

    // AUTHTYPE_SERVER says that the certificate is a server's, and the server name is what the
    // policy compares with the names in it. The chain's trust status knows nothing of the host, so
    // this is the step that ties the certificate to `server_name`.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_parameters{};
    ssl_parameters.cbSize = sizeof ssl_parameters;
    ssl_parameters.dwAuthType = AUTHTYPE_SERVER;
    ssl_parameters.pwszServerName = const_cast<wchar_t*>(server_name.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl_parameters;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!functions.certificates.verify_chain_policy(CERT_CHAIN_POLICY_SSL, chain.chain, &policy,
                                                    &verdict))
        return std::unexpected(error_from_windows("Can't check the TLS certificate chain"));
    // The return value above says only that the check could be made; the verdict itself is here.
    if (verdict.dwError != 0)
        return std::unexpected(error_from_windows(
            "TLS certificate of " + std::string(name_text) + " refused", verdict.dwError));
    return {};
}

// Some systems (Wine among them) accept SCH_CREDENTIALS but ignore the protocols it leaves
// out, so the protocol agreed on is checked before anything is sent.
Result<void> check_protocol(const SecurityFunctionTableW& sspi, CtxtHandle& context,
                           std::string_view name_text) {
    SecPkgContext_ConnectionInfo connection{};
    SECURITY_STATUS status =
        sspi.QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &connection);
    if (status != SEC_E_OK)
        return std::unexpected(sspi_error("Can't query the TLS connection", status));
    // SP_PROT_TLS1_2 and SP_PROT_TLS1_3 each cover the client and the server bit, so the test
    // holds whichever side's bit is reported.
    if ((connection.dwProtocol & (SP_PROT_TLS1_2 | SP_PROT_TLS1_3)) == 0)
        return fail_with("TLS handshake with " + std::string(name_text) +
                         " failed: the server offers no TLS 1.2 or newer");
    const char* version = (connection.dwProtocol & SP_PROT_TLS1_3) ? "TLSv1.3" : "TLSv1.2";
    report_event("tls", version + (" with " + std::string(name_text)));
    return {};
}

// Owns the transport, the credentials and the security context. start must succeed before any data
// is read or written: until check_session has filled `sizes_`, its largest message is 0 and
// write_all would never advance.
class SchannelStream final : public Stream {
public:
    SchannelStream(const TlsFunctions& functions, std::unique_ptr<Stream> transport,
                   CredHandle credentials, std::string_view server_name)
        : functions_(functions), transport_(std::move(transport)),
          credentials_(credentials), server_name_(to_wide(server_name)),
          name_text_(server_name) {}

    // The context goes before the credentials it was made with. It exists only once the first
    // handshake step has succeeded, whereas the credentials are there from construction, so they
    // are freed even when start fails.
    ~SchannelStream() override {
        if (has_context_)
            sspi().DeleteSecurityContext(&context_);
        sspi().FreeCredentialsHandle(&credentials_);
    }
    // A copy would free the same two SSPI handles a second time.
    SchannelStream(const SchannelStream&) = delete;
    SchannelStream& operator=(const SchannelStream&) = delete;

    // The handshake alone proves nothing about the server, since certificate validation is left to
    // us; check_session decides whether the session may be used.
    Result<void> start() {
        TRY(negotiate());
        return check_session();
    }

    // The order matters: decrypted bytes go out first, then records already held are decrypted,
    // and only then is the transport asked. Asking it earlier could block on a server that has
    // nothing more to send while its last record waits in `incoming_`.
    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        for (;;) {
            if (plain_at_ < plain_.size()) {
                std::size_t count = std::min(buffer.size(), plain_.size() - plain_at_);
                std::memcpy(buffer.data(), plain_.data() + plain_at_, count);
                plain_at_ += count;
                return count;
            }
            if (ended_)
                return 0;
            // A record may carry no plaintext, a handshake message for example, so success only
            // means going round again; returning 0 here would look like the end of the data.
            if (!incoming_.empty() && TRY(decrypt_record()))
                continue;
            // The transport ended without a close_notify. Whether that counts as a normal end
            // depends on what came last, so it is told whether the last record was empty and
            // whether part of a record is left over.
            if (!TRY(receive_more())) {
                TRY(check_tls_transport_end(
                    {running_under_wine(), last_record_empty_, !incoming_.empty()}));
                return 0;
            }
        }
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        while (!data.empty()) {
            // One record holds at most cbMaximumMessage bytes. With a maximum of 16384, 40000
            // bytes go out as messages of 16384, 16384 and 7232. Empty data sends nothing.
            std::size_t size = std::min<std::size_t>(data.size(), sizes_.cbMaximumMessage);
            // Header, data and trailer lie side by side in one buffer, because EncryptMessage
            // works in place and the caller's data is const.
            std::vector<std::byte> message(sizes_.cbHeader + size + sizes_.cbTrailer);
            std::memcpy(message.data() + sizes_.cbHeader, data.data(), size);
            SecBuffer buffers[4] = {
                {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, message.data()},
                {static_cast<unsigned long>(size), SECBUFFER_DATA,
                 message.data() + sizes_.cbHeader},
                {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
                 message.data() + sizes_.cbHeader + size},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
            SECURITY_STATUS status = sspi().EncryptMessage(&context_, 0, &description, 0);
            if (status != SEC_E_OK)
                return std::unexpected(sspi_error("Can't send over TLS", status));
            // Counted after the call, which sets the sizes really used: the trailer may come out
            // shorter than the cbTrailer reserved for it, and the spare bytes must not be sent.
            std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
            TRY(transport_->write_all(std::span(message).first(total)));
            data = data.subspan(size);
        }
        return {};
    }

private:
    // After every handshake, the first and each renegotiation: the session must still meet
    // our terms, and its record sizes may have changed.
    Result<void> check_session() {
        TRY(check_protocol(sspi(), context_, name_text_));
        TRY(verify_server_certificate(functions_, context_, server_name_, name_text_));
        SECURITY_STATUS status =
            sspi().QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
        if (status != SEC_E_OK)
            return std::unexpected(sspi_error("Can't set up TLS", status));
        return {};
    }

    // Runs the handshake, first from the start and later again when the server sends
    // handshake messages after it (TLS 1.3 session tickets), starting from what
    // `incoming_` holds; SChannel asks for more input when that is not enough.
    Result<void> negotiate() {
        // Stays false for the first round, so that bytes already in `incoming_` are tried before
        // the transport is asked for more.
        bool need_input = false;
        for (;;) {
            if (need_input && !TRY(receive_more()))
                return fail_with("Connection closed during the TLS handshake with " + name_text_);
            SecBuffer input[2] = {
                {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc input_description{SECBUFFER_VERSION, 2, input};
            SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc output_description{SECBUFFER_VERSION, 1, output};
            unsigned long attributes = 0;
            // The first call has no context: it passes no input and receives the new handle in
            // `context_`. Later calls pass that handle in and the server's bytes as input.
            // ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate the output token, which is why `output`
            // starts out null.
            SECURITY_STATUS status = sspi().InitializeSecurityContextW(
                &credentials_, has_context_ ? &context_ : nullptr, server_name_.data(),
                request_flags_, 0, 0, has_context_ ? &input_description : nullptr, 0,
                has_context_ ? nullptr : &context_, &output_description, &attributes, nullptr);
            // A first call that fails leaves no context behind, so the flag must stay false or the
            // destructor would delete a handle that was never made.
            if (!has_context_ && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED))
                has_context_ = true;
            if (output[0].pvBuffer) {
                // Sent even after a failure: it then carries the alert that tells the server why.
                auto sent = transport_->write_all(std::as_bytes(
                    std::span(static_cast<const char*>(output[0].pvBuffer), output[0].cbBuffer)));
                // Freed before `sent` is looked at, because TRY may return. When the handshake
                // itself has failed, a send error is dropped and the handshake's status is
                // reported below instead.
                sspi().FreeContextBuffer(output[0].pvBuffer);
                if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)
                    TRY(std::move(sent));
            }
            // `incoming_` is left whole: the next round appends to it and passes the message again
            // from its first byte.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                need_input = true;
                continue;
            }
            if (status == SEC_I_INCOMPLETE_CREDENTIALS &&
                (request_flags_ & ISC_REQ_USE_SUPPLIED_CREDS) == 0) {
                // The server asks for a client certificate and we have none. The same step
                // is taken once more, told to go on with the credentials it has; a server
                // that still wants one then fails the handshake below.
                request_flags_ |= ISC_REQ_USE_SUPPLIED_CREDS;
                need_input = false;
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
                return std::unexpected(
                    sspi_error("TLS handshake with " + name_text_ + " failed", status));
            keep_unprocessed(input[1]);
            if (status == SEC_E_OK)
                return {};
            // Several handshake messages may arrive in one read; what is left of them is processed
            // before the transport is asked, which might otherwise wait for bytes already here.
            need_input = incoming_.empty();
        }
    }

    // Keeps the bytes that a call left unprocessed (reported as SECBUFFER_EXTRA) at the
    // end of `incoming_`.
    void keep_unprocessed(const SecBuffer& extra) {
        // The unprocessed bytes are the last cbBuffer bytes of `incoming_`: of 1000 held with 200
        // extra, the first 800 are erased. `incoming_` must therefore not change between the SSPI
        // call and this one.
        if (extra.BufferType == SECBUFFER_EXTRA)
            incoming_.erase(incoming_.begin(), incoming_.end() - extra.cbBuffer);
        else
            incoming_.clear();
    }

    // Decrypts one record from `incoming_`; false when it holds only part of one.
    Result<bool> decrypt_record() {
        // DecryptMessage works in place and relabels these buffers as header, data, trailer and
        // extra, in the stream layout that needs four of them.
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = sspi().DecryptMessage(&context_, &description, 0, nullptr);
        // Nothing has been changed yet, so read_some can append more bytes and try the same record
        // again.
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED)
            return std::unexpected(sspi_error("Can't receive over TLS", status));

        // The buffers point into `incoming_`, which is replaced only after both are copied.
        plain_.clear();
        plain_at_ = 0;
        std::vector<std::byte> rest;
        for (const SecBuffer& buffer : buffers) {
            auto* bytes = static_cast<const std::byte*>(buffer.pvBuffer);
            if (buffer.BufferType == SECBUFFER_DATA)
                plain_.assign(bytes, bytes + buffer.cbBuffer);
            else if (buffer.BufferType == SECBUFFER_EXTRA)
                rest.assign(bytes, bytes + buffer.cbBuffer);
        }
        // Must come before negotiate, which starts from `incoming_`: by now it holds only what
        // followed the record. Of 700 bytes with a record of 500, 200 remain.
        incoming_ = std::move(rest);
        last_record_empty_ = status == SEC_E_OK && plain_.empty();
        if (status == SEC_I_CONTEXT_EXPIRED) // the server's close_notify
            ended_ = true;
        if (status == SEC_I_RENEGOTIATE) {
            TRY(negotiate());
            TRY(check_session());
        }
        return true;
    }

    // Appends what the transport delivers to `incoming_`; false at the end of the stream.
    Result<bool> receive_more() {
        // Grows the buffer first and cuts it back to what arrived: with 100 bytes held and 500
        // received it goes from 100 to 16484 to 600. On an error or at the end it returns to 100,
        // so no filler bytes are ever taken for the server's.
        std::size_t held = incoming_.size();
        incoming_.resize(held + receive_size);
        auto received = transport_->read_some(std::span(incoming_).subspan(held));
        incoming_.resize(held + (received ? *received : 0));
        return TRY(std::move(received)) > 0;
    }

    const SecurityFunctionTableW& sspi() const { return *functions_.sspi; }

    TlsFunctions functions_;
    std::unique_ptr<Stream> transport_;
    CredHandle credentials_;
    // Starts from the constant; negotiate may add ISC_REQ_USE_SUPPLIED_CREDS for this session.
    unsigned long request_flags_ = request_flags;
    CtxtHandle context_{};
    bool has_context_ = false;
    std::wstring server_name_;
    std::string name_text_;
    // All zero until check_session fills it.
    SecPkgContext_StreamSizes sizes_{};
    std::vector<std::byte> incoming_; // received from the server, not yet decrypted
    std::vector<std::byte> plain_;    // decrypted, not yet handed out from plain_at_ on
    std::size_t plain_at_ = 0;
    bool ended_ = false;
    // Set by a record that decrypted normally to no data, not by a close_notify or a handshake
    // message.
    bool last_record_empty_ = false;
};

} // namespace

// The transport is taken over whatever the outcome. Once constructed, the stream owns the
// credentials too, so when start fails its destructor releases them and closes nothing twice.
Result<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> transport,
                                          std::string_view server_name) {
    const TlsFunctions functions = TRY(load_tls_functions());
    CredHandle credentials = TRY(acquire_credentials(*functions.sspi));
    auto stream =
        std::make_unique<SchannelStream>(functions, std::move(transport), credentials, server_name);
    TRY(stream->start());
    return stream;
}

} // namespace quorl
