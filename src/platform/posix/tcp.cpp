#include "platform/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/os_error.h"

namespace quorl {
namespace {

// Waits until `fd` is ready for `events`, failing once `end` has passed; without an end,
// for as long as it takes.
Result<void> wait_until_ready(int fd, short events, std::optional<Deadline> end) {
    for (;;) {
        int wait_ms = -1;
        if (end) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return fail_with("Connection timed out");
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0)
            return {};
        if (ready < 0 && errno != EINTR)
            return std::unexpected(error_from_errno("Can't wait for the connection"));
    }
}

// The socket is non-blocking, so that every wait on it is bounded by the limits.
class SocketStream final : public Stream {
public:
    SocketStream(int fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {}
    ~SocketStream() override { ::close(fd_); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        const auto end = limits_.end_of_wait();
        for (;;) {
            TRY(wait_until_ready(fd_, POLLIN, end));
            ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (received >= 0)
                return static_cast<std::size_t>(received);
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(error_from_errno("Can't receive from the connection"));
        }
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        auto end = limits_.end_of_wait();
        while (!data.empty()) {
            TRY(wait_until_ready(fd_, POLLOUT, end));
            ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent >= 0) {
                data = data.subspan(static_cast<std::size_t>(sent));
                end = limits_.end_of_wait(); // the peer took some: the idle wait starts anew
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return std::unexpected(error_from_errno("Can't send on the connection"));
            }
        }
        return {};
    }

private:
    int fd_;
    ConnectionLimits limits_;
};

struct AddressList {
    addrinfo* first = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (first)
            ::freeaddrinfo(first);
    }
};

// A name lookup that glibc's getaddrinfo_a runs on a helper thread of its own, so that its
// wait can be bounded: getaddrinfo itself may block for as long as the resolver's own
// time-outs and retries allow (resolv.conf, a dead DNS server: tens of seconds).
struct Lookup {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb request{};
};

// Lookups given up while the resolver still worked on them. gai_cancel can't stop a lookup
// already under way, and glibc writes its answer into the request when it ends, so such a
// request must stay allocated until then; it is freed by a later lookup of the run once done.
// Keeping it here rather than leaking it also keeps it reachable. The helper thread never
// holds up the process's exit.
std::vector<std::unique_ptr<Lookup>>& abandoned_lookups() {
    static std::vector<std::unique_ptr<Lookup>> lookups;
    return lookups;
}

void free_finished_lookups() {
    std::erase_if(abandoned_lookups(), [](const std::unique_ptr<Lookup>& lookup) {
        if (::gai_error(&lookup->request) == EAI_INPROGRESS)
            return false;
        if (lookup->request.ar_result)
            ::freeaddrinfo(lookup->request.ar_result);
        return true;
    });
}

Result<void> lookup_outcome(const std::string& host, int status) {
    if (status == EAI_SYSTEM)
        return std::unexpected(error_from_errno("Can't resolve " + host));
    if (status != 0)
        return fail_with("Can't resolve " + host + ": " + ::gai_strerror(status));
    return {};
}

// The addresses of `host`, looked up within `end`; without an end, for as long as it takes.
Result<void> look_up(const std::string& host, std::uint16_t port, std::optional<Deadline> end,
                     AddressList& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (!end)
        return lookup_outcome(
            host, ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints,
                                &addresses.first));
    free_finished_lookups();
    auto lookup = std::make_unique<Lookup>(Lookup{host, std::to_string(port), hints, {}});
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    TRY(lookup_outcome(host, ::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr)));
    for (;;) {
        const int status = ::gai_error(&lookup->request);
        if (status != EAI_INPROGRESS) {
            addresses.first = lookup->request.ar_result;
            return lookup_outcome(host, status);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::gai_cancel(&lookup->request);
            abandoned_lookups().push_back(std::move(lookup));
            free_finished_lookups();
            return fail_with("Can't resolve " + host + ": Connection timed out");
        }
        const timespec wait{static_cast<time_t>(left.count() / 1000),
                            static_cast<long>(left.count() % 1000 * 1'000'000)};
        ::gai_suspend(requests, 1, &wait);
    }
}

Result<void> connect_within(int fd, const addrinfo& address, std::optional<Deadline> end,
                            const std::string& what) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        return std::unexpected(error_from_errno("Can't set up the socket"));
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return {};
    if (errno != EINPROGRESS)
        return std::unexpected(error_from_errno(what));
    TRY(wait_until_ready(fd, POLLOUT, end));
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return std::unexpected(error_from_errno(what));
    if (error != 0)
        return std::unexpected(error_from_errno(what, error));
    return {};
}

} // namespace

Result<std::unique_ptr<Stream>> connect_tcp(std::string_view host, std::uint16_t port,
                                            const ConnectionLimits& limits) {
    const std::optional<Deadline> end = limits.end_of_connecting();
    const std::string host_text(host);
    AddressList addresses;
    TRY(look_up(host_text, port, end, addresses));

    std::string what = "Can't connect to " + host_text + ":" + std::to_string(port);
    Error last_failure = wrap_error("No address for " + host_text);
    for (const addrinfo* address = addresses.first; address; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            last_failure = error_from_errno("Can't open a socket");
        } else if (auto connected = connect_within(fd, *address, end, what)) {
            return std::make_unique<SocketStream>(fd, limits);
        } else {
            ::close(fd);
            last_failure = std::move(connected).error();
        }
        if (end && std::chrono::steady_clock::now() >= *end)
            break;
    }
    return std::unexpected(std::move(last_failure));
}

} // namespace quorl
