/*
 * Looks up the BCrypt functions in bcrypt.dll at run time and words their failures as errors. The
 * table is handed out only when each lookup succeeded, so callers need not test its pointers.
 */
#include "platform/windows/bcrypt.h"

#include <charconv>
#include <iterator>

#include "platform/windows/system_library.h"

namespace quorl {

Result<BcryptFunctions> load_bcrypt_functions() {
    // Nothing here frees the library: the pointers are good only while it stays loaded.
    const HMODULE library = TRY(load_system_library(L"bcrypt.dll"));
    BcryptFunctions functions;
    TRY(find_function(library, "BCryptOpenAlgorithmProvider", functions.open_algorithm));
    TRY(find_function(library, "BCryptCloseAlgorithmProvider", functions.close_algorithm));
    TRY(find_function(library, "BCryptCreateHash", functions.create_hash));
    TRY(find_function(library, "BCryptHashData", functions.hash_data));
    TRY(find_function(library, "BCryptFinishHash", functions.finish_hash));
    TRY(find_function(library, "BCryptDestroyHash", functions.destroy_hash));
    TRY(find_function(library, "BCryptImportKeyPair", functions.import_key_pair));
    TRY(find_function(library, "BCryptVerifySignature", functions.verify_signature));
    TRY(find_function(library, "BCryptDestroyKey", functions.destroy_key));
    return functions;
}

Error bcrypt_error(const std::string& operation, NTSTATUS status) {
    // A 32-bit status has at most eight hex digits, and the unsigned cast keeps a minus sign out:
    // 0xC000000D becomes "c000000d".
    char digits[8];
    const auto end =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<unsigned long>(status), 16)
            .ptr;
    return wrap_error(operation + ": status 0x" + std::string(digits, end));
}

} // namespace quorl
