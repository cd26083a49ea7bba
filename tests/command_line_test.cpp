/*
 * Compares the command line that windows_command_line builds from a list of arguments with the
 * exact text expected for it. The first argument, the program, is expected in quotes even without
 * blanks; later ones only when they are empty or hold a blank or a tab.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

struct QuotingCase {
    const char* name;
    std::vector<std::wstring> arguments;
    std::wstring line;
};

// What CommandLineToArgvW and the C runtime need to give back each argument unchanged;
// processes_test checks the same arguments against a real child.
const QuotingCase quoting_cases[] = {
    {"typical launcher start",
     {LR"(C:\Java\bin\java.exe)", L"-jar", LR"(C:\Users\jo\AppData\Roaming\QUORL\Launcher.jar)"},
     LR"("C:\Java\bin\java.exe" -jar C:\Users\jo\AppData\Roaming\QUORL\Launcher.jar)"},
    {"blanks in both paths",
     {LR"(C:\Program Files\Java\bin\java.exe)", L"-jar", LR"(C:\Users\Jo Do\QUORL\Launcher.jar)"},
     LR"("C:\Program Files\Java\bin\java.exe" -jar "C:\Users\Jo Do\QUORL\Launcher.jar")"},
    {"program alone", {LR"(java.exe)"}, LR"("java.exe")"},
    {"empty argument", {L"p", L""}, LR"("p" "")"},
    {"tab", {L"p", L"a\tb"}, L"\"p\" \"a\tb\""},
    {"quote", {L"p", LR"(say "hi")"}, LR"("p" "say \"hi\"")"},
    {"backslashes before a quote", {L"p", LR"(a\\"b)"}, LR"("p" a\\\\\"b)"},
    {"backslashes elsewhere stay", {L"p", LR"(a\\b\)"}, LR"("p" a\\b\)"},
    {"trailing backslashes of a quoted argument", {L"p", LR"(C:\My Dir\\)"},
     LR"("p" "C:\My Dir\\\\")"},
    {"quote at the start, blank later", {L"p", LR"("x y)"}, LR"("p" "\"x y")"},
};

TEST(WindowsCommandLine, QuotesEachArgumentSoItSplitsBackUnchanged) {
    for (const auto& c : quoting_cases)
        EXPECT_EQ(windows_command_line(c.arguments), c.line) << c.name;
}

} // namespace
} // namespace quorl
