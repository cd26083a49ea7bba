#pragma once

#include <openssl/err.h>

#include <string>

#include "base/error.h"

namespace quorl {

// `operation`'s failure, with OpenSSL's reason for it when it left one; clears its queue.
inline Error openssl_error(std::string operation) {
    if (const unsigned long code = ERR_get_error()) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        operation += ": ";
        operation += reason;
    }
    ERR_clear_error();
    return wrap_error(std::move(operation));
}

} // namespace quorl
