#include "config/config.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "config/field_names.h"

namespace quorl {
namespace {

using nlohmann::json;

constexpr const auto& field_names = config_field_names;
// The array form predates the signing, pinning and proxy fields and holds the first five only.
constexpr std::size_t array_form_size = 5;
using FieldValues = std::array<const json*, field_names.size()>;

Result<std::string> text_field(const json& value, std::string_view name) {
    if (!value.is_string())
        return fail_with("type error: field '" + std::string(name) + "' must be a string, not " +
                         value.type_name());
    return value.get<std::string>();
}

Result<bool> boolean_field(const json& value, std::string_view name) {
    if (!value.is_boolean())
        return fail_with("type error: field '" + std::string(name) + "' must be true or false, not " +
                         value.type_name());
    return value.get<bool>();
}

Result<std::optional<std::string>> optional_text_field(const json& value, std::string_view name) {
    if (value.is_null())
        return std::nullopt;
    return TRY(text_field(value, name));
}

Result<bool> optional_boolean_field(const json& value, std::string_view name) {
    if (value.is_null())
        return false;
    return boolean_field(value, name);
}

Result<std::optional<P256PublicKey>> optional_key_field(const json& value, std::string_view name) {
    const std::optional<std::string> text = TRY(optional_text_field(value, name));
    if (!text)
        return std::nullopt;
    Result<P256PublicKey> key = read_p256_public_key(*text);
    if (!key)
        return fail_with("field '" + std::string(name) + "': " + failure_text(key.error()));
    return *key;
}

// Lower case only: the pin is compared with the archive's digest as text, and one spelling
// per value keeps a pin that was meant to match from failing every player's download.
Result<std::optional<std::string>> optional_sha256_field(const json& value, std::string_view name) {
    std::optional<std::string> text = TRY(optional_text_field(value, name));
    if (!text)
        return std::nullopt;
    constexpr std::size_t sha256_hex_digits = 64;
    const bool lower_hex = std::ranges::all_of(
        *text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (text->size() != sha256_hex_digits || !lower_hex)
        return fail_with("field '" + std::string(name) +
                         "' must be a SHA-256 written as 64 lower-case hexadecimal digits");
    return text;
}

// The values in field order; absent optional fields are null.
Result<Config> config_from_values(const FieldValues& values) {
    for (std::size_t i = 0; i < 4; ++i)
        if (!values[i])
            return fail_with("missing field '" + std::string(field_names[i]) + "'");
    static const json null_value;
    Config config;
    config.project_name = TRY(text_field(*values[0], field_names[0]));
    config.jre_version = TRY(text_field(*values[1], field_names[1]));
    config.launcher_url = TRY(text_field(*values[2], field_names[2]));
    config.check_jre = TRY(boolean_field(*values[3], field_names[3]));
    config.user_agent = TRY(optional_text_field(values[4] ? *values[4] : null_value, field_names[4]));
    config.launcher_signing_key =
        TRY(optional_key_field(values[5] ? *values[5] : null_value, field_names[5]));
    config.launcher_signature_url =
        TRY(optional_text_field(values[6] ? *values[6] : null_value, field_names[6]));
    config.jre_sha256 =
        TRY(optional_sha256_field(values[7] ? *values[7] : null_value, field_names[7]));
    config.use_system_proxy =
        TRY(optional_boolean_field(values[8] ? *values[8] : null_value, field_names[8]));
    // A key without an address would leave every download unverifiable, an address without a
    // key would check nothing: either is a mistake of the build.
    if (config.launcher_signing_key.has_value() != config.launcher_signature_url.has_value())
        return fail_with("fields '" + std::string(field_names[5]) + "' and '" +
                         std::string(field_names[6]) + "' must be given together");
    return config;
}

Result<Config> config_from_object(const json& object) {
    FieldValues values{};
    for (std::size_t i = 0; i < field_names.size(); ++i)
        if (auto member = object.find(field_names[i]); member != object.end())
            values[i] = &*member;
    return config_from_values(values);
}

Result<Config> config_from_array(const json& array) {
    if (array.size() != array_form_size)
        return fail_with("an array configuration must hold exactly 5 values, not " +
                         std::to_string(array.size()));
    FieldValues values{};
    for (std::size_t i = 0; i < array_form_size; ++i)
        values[i] = &array[i];
    return config_from_values(values);
}

bool is_field_name(std::string_view key) {
    return std::find(field_names.begin(), field_names.end(), key) != field_names.end();
}

} // namespace

Result<Config> load_config(std::string_view text) {
    // The reader keeps the last of two equal keys; a field given twice is an
    // error here, so the keys of the outermost object are watched as they pass.
    std::optional<std::string> duplicate;
    std::vector<std::string> seen;
    auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (is_field_name(key)) {
                if (std::find(seen.begin(), seen.end(), key) != seen.end() && !duplicate)
                    duplicate = key;
                seen.push_back(key);
            }
        }
        return true;
    };

    json document;
    try {
        document = json::parse(text, watch_keys);
    } catch (const json::exception& error) {
        return fail_with(error.what());
    }
    if (duplicate)
        return fail_with("duplicate field '" + *duplicate + "'");
    if (document.is_object())
        return config_from_object(document);
    if (document.is_array())
        return config_from_array(document);
    return fail_with(std::string("type error: the configuration must be an object, not ") +
                     document.type_name());
}

} // namespace quorl
