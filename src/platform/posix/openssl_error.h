#pragma once

#include <string>

#include "base/error.h"
#include "platform/posix/openssl_library.h"

namespace quorl {

// `operation`'s failure, with OpenSSL's reason for it when it left one; clears its queue.
inline Error openssl_error(const OpenSsl& openssl, std::string operation) {
    if (const unsigned long code = openssl.ERR_get_error()) {
        char reason[256];
        openssl.ERR_error_string_n(code, reason, sizeof reason);
        operation += ": ";
        operation += reason;
    }
    openssl.ERR_clear_error();
    return wrap_error(std::move(operation));
}

} // namespace quorl
