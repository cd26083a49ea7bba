#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/tcp.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/os_error.h"

namespace quorl {
namespace {

// Winsock counts its users; each connection is one, so nothing stays set up between
// exchanges.
class WinsockUse {
public:
    WinsockUse() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUse() {
        if (started_ == 0)
            WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;

    [[nodiscard]] Result<void> check() const {
        if (started_ != 0)
            return std::unexpected(error_from_windows("Can't start Winsock", started_));
        return {};
    }

private:
    int started_;
};

// How long the next wait may last: no bound without an end, else what is left until `end`
// but a minute at most, and a failure once `end` has passed.
Result<std::optional<std::chrono::milliseconds>> wait_left(std::optional<Deadline> end) {
    if (!end)
        return std::nullopt;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return fail_with("Connection timed out");
    return std::min(left, std::chrono::milliseconds(60'000));
}

// Waits until `socket` is ready for `events`, failing once `end` has passed; without an
// end, for as long as it takes.
Result<void> wait_until_ready(SOCKET socket, short events, std::optional<Deadline> end) {
    for (;;) {
        const std::optional<std::chrono::milliseconds> left = TRY(wait_left(end));
        WSAPOLLFD entry{socket, events, 0};
        int ready = WSAPoll(&entry, 1, left ? static_cast<INT>(left->count()) : -1);
        if (ready > 0)
            return {};
        if (ready == SOCKET_ERROR)
            return std::unexpected(
                error_from_windows("Can't wait for the connection", WSAGetLastError()));
    }
}

// Waits until a connect under way has succeeded or failed, failing once `end` has passed.
// WSAPoll is no use here: before Windows 10 version 2004 it never reports a connect that
// failed, so a refused one would last until `end`, or for ever. select() reports the
// failure in its exception set.
Result<void> wait_until_connected(SOCKET socket, std::optional<Deadline> end) {
    for (;;) {
        const std::optional<std::chrono::milliseconds> left = TRY(wait_left(end));
        timeval wait{};
        if (left) {
            wait.tv_sec = static_cast<long>(left->count() / 1000);
            wait.tv_usec = static_cast<long>(left->count() % 1000 * 1000);
        }
        fd_set connected;
        FD_ZERO(&connected);
        FD_SET(socket, &connected);
        fd_set failed = connected;
        int ready = select(0, nullptr, &connected, &failed, left ? &wait : nullptr);
        if (ready > 0)
            return {};
        if (ready == SOCKET_ERROR)
            return std::unexpected(
                error_from_windows("Can't wait for the connection", WSAGetLastError()));
    }
}

bool would_block(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

// The socket is non-blocking, so that every wait on it is bounded by the limits.
class SocketStream final : public Stream {
public:
    SocketStream(std::unique_ptr<WinsockUse> winsock, SOCKET socket,
                 const ConnectionLimits& limits)
        : winsock_(std::move(winsock)), socket_(socket), limits_(limits) {}
    ~SocketStream() override { closesocket(socket_); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
        const auto end = limits_.end_of_wait();
        for (;;) {
            TRY(wait_until_ready(socket_, POLLRDNORM, end));
            int received = recv(socket_, reinterpret_cast<char*>(buffer.data()), size, 0);
            if (received != SOCKET_ERROR)
                return static_cast<std::size_t>(received);
            int error = WSAGetLastError();
            if (!would_block(error))
                return std::unexpected(
                    error_from_windows("Can't receive from the connection", error));
        }
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        auto end = limits_.end_of_wait();
        while (!data.empty()) {
            TRY(wait_until_ready(socket_, POLLWRNORM, end));
            int size = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
            int sent = send(socket_, reinterpret_cast<const char*>(data.data()), size, 0);
            if (sent != SOCKET_ERROR) {
                data = data.subspan(static_cast<std::size_t>(sent));
                end = limits_.end_of_wait(); // the peer took some: the idle wait starts anew
                continue;
            }
            int error = WSAGetLastError();
            if (!would_block(error))
                return std::unexpected(error_from_windows("Can't send on the connection", error));
        }
        return {};
    }

private:
    std::unique_ptr<WinsockUse> winsock_;
    SOCKET socket_;
    ConnectionLimits limits_;
};

struct AddressList {
    addrinfo* first = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (first)
            freeaddrinfo(first);
    }
};

// One name lookup run on the system's thread pool, so that its wait can be bounded: getaddrinfo
// itself may block for as long as the resolver's own time-outs allow. GetAddrInfoExW's own
// overlapped form would bound it too, but only from Windows 8 on, and its cancel can't be
// imported on Windows 7. The lookup and the waiter share this state: a lookup given up
// finishes on its own and frees it; it keeps Winsock started for itself meanwhile, and a
// pool thread never holds up the process's exit.
struct PooledLookup {
    WinsockUse winsock;
    std::string host;
    std::string service;
    int status = 0;
    AddressList addresses;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~PooledLookup() {
        if (done)
            CloseHandle(done);
    }
};

void CALLBACK run_lookup(PTP_CALLBACK_INSTANCE, void* context) {
    const std::unique_ptr<std::shared_ptr<PooledLookup>> owner(
        static_cast<std::shared_ptr<PooledLookup>*>(context));
    PooledLookup& lookup = **owner;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    lookup.status = getaddrinfo(lookup.host.c_str(), lookup.service.c_str(), &hints,
                                &lookup.addresses.first);
    SetEvent(lookup.done);
}

// The addresses of `host`, looked up within `end`; without an end, for as long as it takes.
Result<void> look_up(const std::string& host, std::uint16_t port, std::optional<Deadline> end,
                     AddressList& addresses) {
    auto lookup = std::make_shared<PooledLookup>();
    lookup->host = host;
    lookup->service = std::to_string(port);
    TRY(lookup->winsock.check());
    if (!lookup->done)
        return std::unexpected(error_from_windows("Can't resolve " + host, GetLastError()));
    auto* shared = new std::shared_ptr<PooledLookup>(lookup);
    if (!TrySubmitThreadpoolCallback(run_lookup, shared, nullptr)) {
        const DWORD error = GetLastError();
        delete shared;
        return std::unexpected(error_from_windows("Can't resolve " + host, error));
    }
    for (;;) {
        const std::optional<std::chrono::milliseconds> left = wait_left(end).value_or(
            std::chrono::milliseconds(0));
        const DWORD waited =
            WaitForSingleObject(lookup->done, left ? static_cast<DWORD>(left->count()) : INFINITE);
        if (waited == WAIT_OBJECT_0)
            break;
        if (waited != WAIT_TIMEOUT)
            return std::unexpected(error_from_windows("Can't resolve " + host, GetLastError()));
        if (end && std::chrono::steady_clock::now() >= *end)
            return fail_with("Can't resolve " + host + ": Connection timed out");
    }
    if (lookup->status != 0)
        return std::unexpected(error_from_windows("Can't resolve " + host, lookup->status));
    std::swap(addresses.first, lookup->addresses.first);
    return {};
}

Result<void> connect_within(SOCKET socket, const addrinfo& address, std::optional<Deadline> end,
                            const std::string& what) {
    u_long non_blocking = 1;
    if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0)
        return std::unexpected(error_from_windows("Can't set up the socket", WSAGetLastError()));
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return {};
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return std::unexpected(error_from_windows(what, WSAGetLastError()));
    TRY(wait_until_connected(socket, end));
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return std::unexpected(error_from_windows(what, WSAGetLastError()));
    if (error != 0)
        return std::unexpected(error_from_windows(what, static_cast<DWORD>(error)));
    return {};
}

} // namespace

Result<std::unique_ptr<Stream>> connect_tcp(std::string_view host, std::uint16_t port,
                                            const ConnectionLimits& limits) {
    auto winsock = std::make_unique<WinsockUse>();
    TRY(winsock->check());
    const std::optional<Deadline> end = limits.end_of_connecting();
    const std::string host_text(host);
    AddressList addresses;
    TRY(look_up(host_text, port, end, addresses));

    std::string what = "Can't connect to " + host_text + ":" + std::to_string(port);
    Error last_failure = wrap_error("No address for " + host_text);
    for (const addrinfo* address = addresses.first; address; address = address->ai_next) {
        SOCKET socket = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                                   nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            last_failure = error_from_windows("Can't open a socket", WSAGetLastError());
        } else if (auto connected = connect_within(socket, *address, end, what)) {
            return std::make_unique<SocketStream>(std::move(winsock), socket, limits);
        } else {
            closesocket(socket);
            last_failure = std::move(connected).error();
        }
        if (end && std::chrono::steady_clock::now() >= *end)
            break;
    }
    return std::unexpected(std::move(last_failure));
}

} // namespace quorl
