#include "platform/command_line.h"

#include <cstddef>

namespace quorl {
namespace {

bool needs_quotes(const std::wstring& argument) {
    return argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos;
}

// Backslashes are literal unless a run of them ends in a double quote (ours or one of the
// argument's own): then each one is doubled, and a quote of the argument gets one more.
void append_argument(std::wstring& line, const std::wstring& argument) {
    const bool quoted = needs_quotes(argument);
    if (quoted)
        line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(quoted ? 2 * backslashes : backslashes, L'\\');
    if (quoted)
        line += L'"';
}

} // namespace

std::wstring windows_command_line(const std::vector<std::wstring>& arguments) {
    if (arguments.empty())
        return {};
    std::wstring line = L'"' + arguments.front() + L'"';
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        line += L' ';
        append_argument(line, arguments[i]);
    }
    return line;
}

} // namespace quorl
