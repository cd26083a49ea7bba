#include "platform/append_file.h"

#include "platform/windows/os_error.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {
namespace {

class WindowsAppendFile final : public AppendFile {
public:
    explicit WindowsAppendFile(ScopedHandle handle) : handle_(std::move(handle)) {}

    Result<std::uint64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_.get(), &size))
            return std::unexpected(error_from_windows("size of appended file"));
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    // One write call: a handle with append access alone puts it at the end as a whole. A
    // short write is not completed by a second call, which could land after another copy's.
    Result<void> append(std::string_view text) override {
        DWORD put = 0;
        if (!WriteFile(handle_.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
            return std::unexpected(error_from_windows("append"));
        if (put != text.size())
            return fail_with("append: only part written");
        return {};
    }

    std::optional<Identity> identity() override {
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(handle_.get(), &information))
            return std::nullopt;
        return Identity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) |
                            information.nFileIndexLow};
    }

private:
    ScopedHandle handle_;
};

} // namespace

Result<std::unique_ptr<AppendFile>> open_for_appending(const Path& path) {
    // Append access alone, no write access: every write lands at the end of the file.
    constexpr DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    ScopedHandle handle(CreateFileW(path.c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        return std::unexpected(error_from_windows("open for appending"));
    return std::make_unique<WindowsAppendFile>(std::move(handle));
}

Result<void> move_aside_at_once(const Path& from, const Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(error_from_windows("move aside"));
    return {};
}

} // namespace quorl
