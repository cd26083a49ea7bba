#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/tcp.h"

#include <algorithm>
#include <chrono>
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
    ~AddressList() {
        if (first)
            freeaddrinfo(first);
    }
};

Result<void> connect_within(SOCKET socket, const addrinfo& address,
                            const ConnectionLimits& limits, const std::string& what) {
    u_long non_blocking = 1;
    if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0)
        return std::unexpected(error_from_windows("Can't set up the socket", WSAGetLastError()));
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return {};
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return std::unexpected(error_from_windows(what, WSAGetLastError()));
    TRY(wait_until_connected(socket, limits.end_of_wait()));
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
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList addresses;
    std::string host_text(host);
    int lookup =
        getaddrinfo(host_text.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
    if (lookup != 0)
        return std::unexpected(error_from_windows("Can't resolve " + host_text, lookup));

    std::string what = "Can't connect to " + host_text + ":" + std::to_string(port);
    Error last_failure = wrap_error("No address for " + host_text);
    for (const addrinfo* address = addresses.first; address; address = address->ai_next) {
        SOCKET socket = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                                   nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            last_failure = error_from_windows("Can't open a socket", WSAGetLastError());
        } else if (auto connected = connect_within(socket, *address, limits, what)) {
            return std::make_unique<SocketStream>(std::move(winsock), socket, limits);
        } else {
            closesocket(socket);
            last_failure = std::move(connected).error();
        }
        if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline)
            break;
    }
    return std::unexpected(std::move(last_failure));
}

} // namespace quorl
