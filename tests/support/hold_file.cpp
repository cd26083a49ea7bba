// Plays another program that opens a file for a moment without full sharing, as antivirus,
// search indexers and backup tools do. It opens (or creates) the file and says "held". By
// default it shares reading and writing, waits until someone has written into the file and
// keeps it open for the given time more: the file can be written but not renamed or deleted.
// With SHARING "read" or "nothing" it shares only reading, or nothing at all, and keeps the
// file open for the given time from the start. Then it says "let go" and closes it.
// Usage: hold_file PATH MILLISECONDS [read|nothing]
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: hold_file PATH MILLISECONDS [read|nothing]\n");
        return 2;
    }
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (argc == 4)
        sharing = std::wcscmp(argv[3], L"read") == 0 ? FILE_SHARE_READ : 0;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: can't open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    LARGE_INTEGER size{};
    while (argc == 3 && GetFileSizeEx(file, &size) && size.QuadPart == 0)
        Sleep(10);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    std::printf("let go\n");
    std::fflush(stdout);
    CloseHandle(file);
    return 0;
}
