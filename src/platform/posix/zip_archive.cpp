#include "platform/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <zip.h>

#include "platform/posix/os_error.h"

namespace quorl {

Result<zip_source*> ZipArchive::open_shared_source(const Path& path) {
    // Our own descriptor, so that it is not inherited by the processes we start.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(error_from_errno("open " + path.string()));
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (!file) {
        Error failure = error_from_errno("open " + path.string());
        ::close(descriptor);
        return std::unexpected(std::move(failure));
    }
    zip_error_t error;
    zip_error_init(&error);
    // From here on the source owns the file and closes it.
    zip_source* source = zip_source_filep_create(file, 0, -1, &error);
    if (!source) {
        std::fclose(file);
        return std::unexpected(libzip_failure("open archive", &error));
    }
    zip_error_fini(&error);
    return source;
}

} // namespace quorl
