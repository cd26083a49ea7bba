/*
 * Checks how load_config turns a JSON text into a Config or refuses it. The embedded text is
 * checked first, then a table of small texts is compared with whole expected Config values, and
 * two further tables fix the exact wording of refusals for the signing fields and the runtime's
 * SHA-256. The texts are pieced together from macros, since adjacent string literals join at
 * compile time.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "embedded_config_text.h"

namespace quorl {
namespace {

TEST(Config, EmbeddedTextReadsAsTheProjectDefaults) {
    Result<Config> config = load_config(embedded_config_text);
    ASSERT_TRUE(config) << failure_text(config.error());
    EXPECT_EQ(config->project_name, "QUORL");
    EXPECT_EQ(config->jre_version, "8u232+10");
    // Only the scheme and the file name are fixed here, so the host can differ between builds
    // without failing this test.
    EXPECT_TRUE(config->launcher_url.starts_with("https://"));
    EXPECT_TRUE(config->launcher_url.ends_with("/QUORL.jar"));
    EXPECT_TRUE(config->check_jre);
    EXPECT_FALSE(config->user_agent);
    EXPECT_FALSE(config->use_system_proxy);
}

#ifdef QUORL_EMBEDS_DEFAULT_CONFIG
// Compares byte for byte, down to the missing blank after "check_jre": and the missing line break
// at the end.
TEST(Config, DefaultTextIsWrittenInTheProjectsLayout) {
    EXPECT_EQ(embedded_config_text, "{\n"
                                    "  \"project_name\": \"QUORL\",\n"
                                    "  \"jre_version\": \"8u232+10\",\n"
                                    "  \"launcher_url\": \"https://" QUORL_DOWNLOAD_HOST "/QUORL.jar\",\n"
                                    "  \"check_jre\":true\n"
                                    "}");
}
#endif

// What FIELDS with check_jre false reads as. Members not listed keep their defaults, so it also
// serves for texts that leave out the pin and the proxy setting or give them as null.
const Config expected_config{"P", "8u1", "https://h/x.jar", false, std::nullopt, std::nullopt,
                             std::nullopt};
const Config expected_with_agent{"P", "8u1", "https://h/x.jar", false, "agent/1", std::nullopt,
                                 std::nullopt};

// A P-256 public key as `openssl pkey -pubout -outform DER | base64 -w0` prints it.
#define P256_KEY                                                                               \
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEldrqVTl947Z8TO5Ljg5zqP9UnT5wyNIYH1KyX03O1DXVgXJOYnlcsk" \
    "yJAlbktf1El+NpiN+AHuZP6URl+ztQjA=="
// Expected to be refused for its curve, not its encoding, so it has to stay well-formed base64 of
// a real key.
#define P384_KEY                                                                               \
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEWWD4fDS56Z3qCERjE+x0cs+sJb0LGZGqmasSTlmlczhHOFH5gnCI1vqE5S" \
    "pRV94XjcQ6lkiG4QAknNgfu8zyC1kJGgqlIZTh1chptSRsRD9YFTGr5gYSFR4I0+Vr94pH"

// Must stay below expected_config: globals in one file that are set up at program start are
// initialised in order of definition, and this one copies the other. The same goes for the two
// copies further down.
const Config expected_signed = [] {
    Config config = expected_config;
    config.launcher_signing_key = read_p256_public_key(P256_KEY).value();
    config.launcher_signature_url = "https://h/x.jar.sig";
    return config;
}();

// The 16 lower-case hexadecimal digits four times over, 64 in all. A macro rather than a constant,
// so that it can stand between the raw string literals of the tables.
#define PIN "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"

const Config expected_pinned = [] {
    Config config = expected_config;
    config.jre_sha256 = PIN;
    return config;
}();

const Config expected_with_system_proxy = [] {
    Config config = expected_config;
    config.use_system_proxy = true;
    return config;
}();

struct ReadCase {
    const char* description;
    const char* text;
    std::optional<Config> expected; // nothing: the text must be refused
};

// Has no braces and leaves out check_jre, so that each case can add the rest; closed at once with
// "}", it is the case of the missing field. Cases that change one of these three fields write the
// text out in full.
#define FIELDS R"("project_name":"P","jre_version":"8u1","launcher_url":"https://h/x.jar")"

TEST(Config, ReadsOrRefusesEachText) {
    // The array form takes exactly five elements, in the order project_name, jre_version,
    // launcher_url, check_jre, user_agent. Four or six are refused, so an absent user_agent has to
    // be written as null, and the signing fields and the pin can be given by name only. Unknown
    // keys are skipped, but their values must still be valid JSON, as [1,] shows.
    const ReadCase cases[] = {
        {"plain object", "{" FIELDS R"(,"check_jre":false})", expected_config},
        {"user agent", "{" FIELDS R"(,"check_jre":false,"user_agent":"agent/1"})",
         expected_with_agent},
        {"null user agent is absent", "{" FIELDS R"(,"check_jre":false,"user_agent":null})",
         expected_config},
        {"escaped key", R"({"project\u005fname":"P","jre_version":"8u1",)"
                        R"("launcher_url":"https://h/x.jar","check_jre":false})",
         expected_config},
        {"unknown keys skipped whole",
         "{" FIELDS R"(,"extra":{"a":[1,{"b":null}]},"more":[true,"x"],"check_jre":false})",
         expected_config},
        {"white space after the object", "{" FIELDS R"(,"check_jre":false} )" "\n",
         expected_config},
        {"array form", R"(["P","8u1","https://h/x.jar",false,null])", expected_config},
        {"array form with agent", R"(["P","8u1","https://h/x.jar",false,"agent/1"])",
         expected_with_agent},
        {"signing key and signature address",
         "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":")" P256_KEY
         R"(","launcher_signature_url":"https://h/x.jar.sig"})",
         expected_signed},
        {"null signing fields are absent",
         "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":null,)"
         R"("launcher_signature_url":null})",
         expected_config},
        {"pinned runtime", "{" FIELDS R"(,"check_jre":false,"jre_sha256":")" PIN R"("})",
         expected_pinned},
        {"null pin is absent", "{" FIELDS R"(,"check_jre":false,"jre_sha256":null})",
         expected_config},
        {"pin in the array form", R"(["P","8u1","https://h/x.jar",false,null,null,null,")" PIN
         R"("])", std::nullopt},
        {"signing key of the wrong type",
         "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":1,)"
         R"("launcher_signature_url":"https://h/x.jar.sig"})",
         std::nullopt},
        {"signing fields in the array form", R"(["P","8u1","https://h/x.jar",false,null,")" P256_KEY
         R"(","https://h/x.jar.sig"])", std::nullopt},
        {"system proxy turned on", "{" FIELDS R"(,"check_jre":false,"use_system_proxy":true})",
         expected_with_system_proxy},
        {"system proxy turned off", "{" FIELDS R"(,"check_jre":false,"use_system_proxy":false})",
         expected_config},
        {"null system proxy is off", "{" FIELDS R"(,"check_jre":false,"use_system_proxy":null})",
         expected_config},
        {"system proxy written as a string",
         "{" FIELDS R"(,"check_jre":false,"use_system_proxy":"true"})", std::nullopt},
        {"field names are case-sensitive",
         R"({"Project_Name":"P","jre_version":"8u1","launcher_url":"u","check_jre":true})",
         std::nullopt},
        {"duplicate field, even with equal values",
         "{" FIELDS R"(,"project_name":"P","check_jre":false})", std::nullopt},
        {"boolean written as a string", "{" FIELDS R"(,"check_jre":"true"})", std::nullopt},
        {"number for a text",
         R"({"project_name":1,"jre_version":"8u1","launcher_url":"u","check_jre":true})",
         std::nullopt},
        {"user agent of the wrong type", "{" FIELDS R"(,"check_jre":true,"user_agent":5})",
         std::nullopt},
        {"missing check_jre", "{" FIELDS "}", std::nullopt},
        {"second object after the first", "{" FIELDS R"(,"check_jre":false}{})", std::nullopt},
        {"unknown key with bad JSON", "{" FIELDS R"(,"x":[1,],"check_jre":false})", std::nullopt},
        {"array of four", R"(["P","8u1","u",false])", std::nullopt},
        {"array of six", R"(["P","8u1","u",false,null,1])", std::nullopt},
        {"not an object", R"("P")", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const ReadCase& read_case : cases) {
        SCOPED_TRACE(read_case.description);
        Result<Config> config = load_config(read_case.text);
        if (read_case.expected) {
            // Ends the whole test, since *config below has no value after a failed load; later
            // cases are then not run.
            ASSERT_TRUE(config) << failure_text(config.error());
            // Compares every case with a whole Config, so a field wrongly set or left empty shows
            // up even in a case about another field.
            EXPECT_EQ(*config, *read_case.expected);
        } else {
            ASSERT_FALSE(config) << "accepted";
            EXPECT_FALSE(failure_text(config.error()).empty());
        }
    }
}

// Each field needs the other, so both are tried alone. The cases about the key itself give an
// address too, so that a missing partner can't be what refuses them.
TEST(Config, SigningFieldsThatCantServeAreRefusedWithTheirReason) {
    const struct {
        const char* description;
        const char* text;
        const char* diagnostic;
    } cases[] = {
        {"key without address", "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":")" P256_KEY
         R"("})",
         "fields 'launcher_signing_key' and 'launcher_signature_url' must be given together"},
        {"address without key",
         "{" FIELDS R"(,"check_jre":false,"launcher_signature_url":"https://h/x.jar.sig"})",
         "fields 'launcher_signing_key' and 'launcher_signature_url' must be given together"},
        {"a P-384 key", "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":")" P384_KEY
         R"(","launcher_signature_url":"https://h/x.jar.sig"})",
         "field 'launcher_signing_key': not a P-256 key"},
        {"a key that is not base64",
         "{" FIELDS R"(,"check_jre":false,"launcher_signing_key":"-----BEGIN PUBLIC KEY-----",)"
         R"("launcher_signature_url":"https://h/x.jar.sig"})",
         "field 'launcher_signing_key': the key is not base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const Result<Config> config = load_config(c.text);
        ASSERT_FALSE(config) << "accepted";
        EXPECT_EQ(failure_text(config.error()), c.diagnostic);
    }
}

TEST(Config, ARuntimePinThatIsNotALowerCaseSha256IsRefusedWithItsReason) {
    // The bad pins are cut from a valid one so that the length can't hide the cause: "upper case"
    // keeps 54 digits and adds 10, still 64, and "not hexadecimal" swaps one digit for a g.
    const std::string digits = PIN;
    // Expected for values that are JSON strings but not such a pin; values of another JSON type
    // must fail with a type error naming that type.
    const std::string not_sha256 =
        "field 'jre_sha256' must be a SHA-256 written as 64 lower-case hexadecimal digits";
    const struct {
        const char* description;
        std::string value; // as JSON
        std::string diagnostic;
    } cases[] = {
        {"one digit short", '"' + digits.substr(1) + '"', not_sha256},
        {"one digit more", '"' + digits + "0\"", not_sha256},
        {"empty", R"("")", not_sha256},
        {"a SHA-1's length", '"' + digits.substr(0, 40) + '"', not_sha256},
        {"not hexadecimal", '"' + digits.substr(1) + "g\"", not_sha256},
        {"upper case", '"' + digits.substr(0, 54) + "ABCDEF0123" + '"', not_sha256},
        {"a trailing line break", '"' + digits + "\\n\"", not_sha256},
        {"blanks around it", "\" " + digits + " \"", not_sha256},
        {"a number", "1234", "type error: field 'jre_sha256' must be a string, not number"},
        {"true", "true", "type error: field 'jre_sha256' must be a string, not boolean"},
        {"an array of it", "[\"" + digits + "\"]",
         "type error: field 'jre_sha256' must be a string, not array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The value goes in as raw JSON, so a case brings its own quotes. The trailing line break
        // is written as a backslash and an n, which JSON reads as a 65th character; a real line
        // break would make the JSON itself invalid.
        const Result<Config> config =
            load_config("{" FIELDS R"(,"check_jre":false,"jre_sha256":)" + c.value + "}");
        ASSERT_FALSE(config) << "accepted";
        EXPECT_EQ(failure_text(config.error()), c.diagnostic);
    }
}

} // namespace
} // namespace quorl
