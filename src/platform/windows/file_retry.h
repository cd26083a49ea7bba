#pragma once

#include <windows.h>

#include "platform/busy_retry.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {

// The error code of a call that reports failure as FALSE and leaves its reason as the last
// error: ERROR_SUCCESS when it succeeded.
inline DWORD error_of(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// Another program holds the file open without the sharing the call needs (antivirus, search
// indexers and backup tools open fresh files for a moment), or has locked a part of it.
inline bool in_use_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Runs a file call, which gives its error code, until nothing blocks it any more or the
// pauses run out; gives the last error code, ERROR_SUCCESS when it succeeded.
template <class Call, class IsBusy> DWORD with_retries(Call call, IsBusy is_busy) {
    return retry_while_busy(call, is_busy, [](std::chrono::milliseconds pause) {
        Sleep(static_cast<DWORD>(pause.count()));
    });
}

// Opens a file with `open`, a CreateFileW call, until another program's handle without the
// sharing it needs no longer stands in the way, or the pauses run out. Without a handle, the
// last error is that of the last try.
template <class Open> ScopedHandle open_with_retries(Open open) {
    ScopedHandle handle;
    DWORD error = with_retries(
        [&] {
            handle.reset(open());
            return error_of(static_cast<bool>(handle));
        },
        in_use_by_another_program);
    SetLastError(error);
    return handle;
}

} // namespace quorl
