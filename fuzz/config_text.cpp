// The configuration reader on any text. Whatever it accepts must read back the same when
// written out again, in the object form and, but for the signing, pinning and proxy fields it
// can't hold, in the array form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "fuzz_check.h"
#include "p256_spelling.h"

// Text that load_config refuses ends the run at once. An accepted Config is spelled out as two
// JSON documents, and both go back through load_config: the object's reading must equal the whole
// Config, the array's a copy with the fields it lacks reset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using nlohmann::json;
    const auto config =
        quorl::load_config(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!config)
        return 0;
    // An absent user agent becomes null instead of being left out, so the array form still has
    // five elements.
    const json user_agent = config->user_agent ? json(*config->user_agent) : json(nullptr);
    const json object = {{"project_name", config->project_name},
                         {"jre_version", config->jre_version},
                         {"launcher_url", config->launcher_url},
                         {"check_jre", config->check_jre},
                         {"user_agent", user_agent}};
    json signed_object = object;
    signed_object["use_system_proxy"] = config->use_system_proxy;
    // The URL is dereferenced on the strength of the key alone, so load_config must never accept a
    // key without one. A URL without a key isn't written, and so fails the comparison below.
    if (config->launcher_signing_key) {
        signed_object["launcher_signing_key"] = public_key_text(*config->launcher_signing_key);
        signed_object["launcher_signature_url"] = *config->launcher_signature_url;
    }
    if (config->jre_sha256)
        signed_object["jre_sha256"] = *config->jre_sha256;
    const json array = {config->project_name, config->jre_version, config->launcher_url,
                        config->check_jre, user_agent};
    // dump() throws on a string that isn't valid UTF-8, so a Config holding one ends the run here.
    const auto from_object = quorl::load_config(signed_object.dump());
    const auto from_array = quorl::load_config(array.dump());
    quorl::Config unsigned_config = *config;
    unsigned_config.launcher_signing_key.reset();
    unsigned_config.launcher_signature_url.reset();
    unsigned_config.jre_sha256.reset();
    // The array has no place for this setting, so its reading must come back with false.
    unsigned_config.use_system_proxy = false;
    require(from_object && *from_object == *config, "the object form reads back the same");
    require(from_array && *from_array == unsigned_config,
            "the array form reads back the same, unsigned, unpinned and without proxies");
    return 0;
}
