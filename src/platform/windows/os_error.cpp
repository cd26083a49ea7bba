/*
 * Turns Windows error codes into the program's own error values and converts text between UTF-8
 * and UTF-16. Both conversions call the system twice, first to measure and then to fill a string
 * of that size. They differ on bad input: towards UTF-16 it is replaced, towards UTF-8 it is an
 * error.
 */
#include "platform/windows/os_error.h"

namespace quorl {

Error error_from_windows(std::string_view what, DWORD code) {
    wchar_t* buffer = nullptr;
    // The system's messages may hold placeholders such as %1; no arguments are passed for them, so
    // they must be left as they are.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Code 2 under "open pipe" gives "open pipe: error 2 (...)", with the system's text in the
    // brackets; without a usable text the number stands alone.
    std::string message = std::string(what) + ": error " + std::to_string(code);
    if (length > 0) {
        std::wstring_view text(buffer, length);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
            text.remove_suffix(1);
        if (auto utf8 = to_utf8(text))
            message += " (" + *utf8 + ")";
    }
    // The system allocated this buffer; when no message was found it is still null, which
    // LocalFree accepts.
    LocalFree(buffer);
    return wrap_os_error(std::move(message), static_cast<long long>(code));
}

std::wstring to_wide(std::string_view utf8) {
    // A length of zero is an error to MultiByteToWideChar, so empty text never reaches it.
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

Result<std::string> to_utf8(std::wstring_view wide) {
    if (wide.empty())
        return std::string();
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                     static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length == 0)
        return fail_with("Can't convert path to string");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        utf8.data(), length, nullptr, nullptr);
    return utf8;
}

} // namespace quorl
