#include "platform/zip_archive.h"

#include <zip.h>

#include "platform/windows/os_error.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {

Result<zip_source*> ZipArchive::open_shared_source(const Path& path) {
    // Delete sharing lets the archive be deleted while it is still open.
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        std::string what = "open";
        if (auto name = to_utf8(path.native()))
            what += " " + *name;
        return std::unexpected(error_from_windows(what));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source* source = zip_source_win32handle_create(handle.get(), 0, -1, &error);
    if (!source) {
        return std::unexpected(libzip_failure("open archive", &error));
    }
    zip_error_fini(&error);
    // The source closes the handle when it is freed.
    handle.release();
    return source;
}

} // namespace quorl
