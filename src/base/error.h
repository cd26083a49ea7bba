#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorl {

// A failure value: one layer of text, optionally owning the failure that
// caused it. Move-only so that a chain always has exactly one owner; only the
// outermost text is ever shown to the player.
class Error {
public:
    explicit Error(std::string text, std::unique_ptr<Error> cause = nullptr)
        : text_(std::move(text)), cause_(std::move(cause)) {}

    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    const std::string& text() const { return text_; }
    const Error* cause() const { return cause_.get(); }
    // The system's own code (errno, a Windows error) when this layer wraps an OS error; kept
    // for the run log, never shown.
    std::optional<long long> os_error_code() const { return os_error_code_; }
    void set_os_error_code(long long code) { os_error_code_ = code; }

private:
    std::string text_;
    std::unique_ptr<Error> cause_;
    std::optional<long long> os_error_code_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// A message layer (fixed or formatted text already built by the caller).
[[nodiscard]] inline std::unexpected<Error> fail_with(std::string text) {
    return std::unexpected<Error>(std::in_place, std::move(text));
}

// A layer that wraps an error reported by the OS, the archive reader or the
// HTTP client; its text is that error's own message.
[[nodiscard]] inline Error wrap_error(std::string message) { return Error(std::move(message)); }

// The same for an OS error, keeping the system's code beside its message.
[[nodiscard]] inline Error wrap_os_error(std::string message, long long code) {
    Error error(std::move(message));
    error.set_os_error_code(code);
    return error;
}

// Puts `context` over a failure and leaves a success untouched.
template <typename T>
[[nodiscard]] Result<T> with_context(Result<T>&& outcome, const char* context) {
    if (outcome)
        return std::move(outcome);
    return std::unexpected<Error>(std::in_place, context,
                                  std::make_unique<Error>(std::move(outcome).error()));
}

[[nodiscard]] inline const std::string& failure_text(const Error& error) { return error.text(); }

// The outermost text and every cause beneath it, joined by ": ", for the run log.
[[nodiscard]] inline std::string failure_chain_text(const Error& error) {
    std::string text = error.text();
    for (const Error* cause = error.cause(); cause; cause = cause->cause())
        text += ": " + cause->text();
    return text;
}

} // namespace quorl

// Evaluates a Result expression; returns its failure from the enclosing
// function, or yields its value (nothing for Result<void>).
#define TRY(expr)                                                                  \
    ({                                                                             \
        auto&& try_result_ = (expr);                                               \
        if (!try_result_)                                                          \
            return std::unexpected<::quorl::Error>(std::move(try_result_).error()); \
        std::move(try_result_).value();                                            \
    })
