#pragma once

#include <windows.h>

#include <bcrypt.h>

#include <string>

#include "base/error.h"

namespace quorl {

// The BCrypt functions the program calls. bcrypt.dll is not among the libraries Windows
// always takes from its own folder, so it is loaded from there when first needed.
struct BcryptFunctions {
    decltype(&BCryptOpenAlgorithmProvider) open_algorithm;
    decltype(&BCryptCloseAlgorithmProvider) close_algorithm;
    decltype(&BCryptCreateHash) create_hash;
    decltype(&BCryptHashData) hash_data;
    decltype(&BCryptFinishHash) finish_hash;
    decltype(&BCryptDestroyHash) destroy_hash;
    decltype(&BCryptImportKeyPair) import_key_pair;
    decltype(&BCryptVerifySignature) verify_signature;
    decltype(&BCryptDestroyKey) destroy_key;
};

[[nodiscard]] Result<BcryptFunctions> load_bcrypt_functions();

inline bool bcrypt_succeeded(NTSTATUS status) { return status >= 0; }

// `operation`'s failure with BCrypt's status code.
[[nodiscard]] Error bcrypt_error(const std::string& operation, NTSTATUS status);

} // namespace quorl
