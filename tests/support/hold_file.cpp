// Plays another program that opens a fresh file for a moment without delete sharing, as
// antivirus, search indexers and backup tools do: it opens (or creates) the file, says
// "held", waits until someone has written into it, keeps it open for the given time more,
// then says "let go" and closes it. While it is open, the file can be written but not
// renamed or deleted.
// Usage: hold_file PATH MILLISECONDS
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_file PATH MILLISECONDS\n");
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: can't open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    LARGE_INTEGER size{};
    while (GetFileSizeEx(file, &size) && size.QuadPart == 0)
        Sleep(10);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    std::printf("let go\n");
    std::fflush(stdout);
    CloseHandle(file);
    return 0;
}
