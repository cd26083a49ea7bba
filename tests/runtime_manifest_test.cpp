#include "jre/runtime_manifest.h"
#include "jre/runtime_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {
namespace {

using Files = std::vector<ManifestFile>;

const Files example = {
    {"bin/java", 8'312, 0x0a1b2c3d},
    {"lib/rt.jar", 65'536'000, 0xffffffff},
    {"lib/with blank.txt", 0, 0},
};

const std::string example_text = "quorl-runtime-manifest: 1\n"
                                 "file: 8312 0a1b2c3d bin/java\n"
                                 "file: 65536000 ffffffff lib/rt.jar\n"
                                 "file: 0 00000000 lib/with blank.txt\n"
                                 "files: 3\n";

TEST(RuntimeManifest, IsWrittenAsOneLinePerFileAndReadBackWhole) {
    EXPECT_EQ(runtime_manifest_text(example), example_text);
    EXPECT_EQ(parse_runtime_manifest(example_text), example);
    EXPECT_EQ(parse_runtime_manifest(runtime_manifest_text({})), Files{});
}

TEST(RuntimeManifest, AnythingButWhatIsWrittenIsDiscarded) {
    const std::string head = "quorl-runtime-manifest: 1\n";
    const std::string garbage[] = {
        "",
        "files: 0\n",                                        // no format line
        "quorl-runtime-manifest: 2\nfiles: 0\n",             // another format
        head,                                                // cut before the count
        head + "file: 1 00000000 a\n",                       // cut before the count
        head + "files: 0",                                   // last line without its end
        head + "files: 1\n",                                 // count differs
        head + "file: 1 00000000 a\nfiles: 2\n",             // count differs
        head + "file: 1 00000000 a\nfiles: 01\n",            // count with a leading zero
        head + "files: 0\nfiles: 0\n",                       // a line after the count
        head + "size: 1\nfiles: 0\n",                        // unknown line
        head + "file: 01 00000000 a\nfiles: 1\n",            // size with a leading zero
        head + "file: -1 00000000 a\nfiles: 1\n",            // negative size
        head + "file: 18446744073709551616 00000000 a\nfiles: 1\n", // size beyond 64 bits
        head + "file: 1 0000000 a\nfiles: 1\n",              // short CRC
        head + "file: 1 0000000A a\nfiles: 1\n",             // upper-case CRC
        head + "file: 1 00000000\nfiles: 1\n",               // no path
        head + "file: 1 00000000 \nfiles: 1\n",              // empty path
        head + "file: 1 00000000 /etc/passwd\nfiles: 1\n",   // absolute path
        head + "file: 1 00000000 a/../../b\nfiles: 1\n",     // climbing path
        head + "file: 1 00000000 ./a\nfiles: 1\n",           // "." component
        head + "file: 1 00000000 a//b\nfiles: 1\n",          // empty component
        head + "file: 1 00000000 a\\b\nfiles: 1\n",          // backslash
        head + "file: 1 00000000 a\rfiles: 1\n",             // carriage return
        head + std::string("file: 1 00000000 a\0b\nfiles: 1\n", 30), // NUL
        head + "file: 1 00000000 a\nfile: 2 00000000 a\nfiles: 2\n", // a path twice
        head + "file:  1 00000000 a\nfiles: 1\n",            // two blanks
    };
    for (const std::string& text : garbage)
        EXPECT_EQ(parse_runtime_manifest(text), std::nullopt) << text;
}

TEST(RuntimeManifest, KeepsOneFilePerPlaceTheLaterOneAndLeavesOutWhatNoLineCarries) {
    const Files extracted = {
        {"bin/java", 1, 1}, {"conf/Settings", 2, 2}, {"conf/settings", 3, 3},
        {"bin/java", 4, 4}, {"bad\nname", 5, 5},
        // NTFS folds these by the volume's own table, as one file or two: no telling which.
        {"lib/\xc3\x84.txt", 6, 6}, {"lib/\xc3\xa4.txt", 7, 7}, {"lib/PROGRA~1.txt", 8, 8},
        // Alone, a name beyond ASCII lands on a file of its own; so do names of other lengths.
        {"legal/\xc5\x9d" "ablono.txt", 9, 9}, {"lib/\xc3\xa4\xc3\xb6.txt", 10, 10},
    };
    EXPECT_EQ(manifest_of(extracted, NameCase::exact),
              (Files{{"bin/java", 4, 4},
                     {"conf/Settings", 2, 2},
                     {"conf/settings", 3, 3},
                     {"legal/\xc5\x9d" "ablono.txt", 9, 9},
                     {"lib/PROGRA~1.txt", 8, 8},
                     {"lib/\xc3\x84.txt", 6, 6},
                     {"lib/\xc3\xa4.txt", 7, 7},
                     {"lib/\xc3\xa4\xc3\xb6.txt", 10, 10}}));
    EXPECT_EQ(manifest_of(extracted, NameCase::ntfs),
              (Files{{"bin/java", 4, 4},
                     {"conf/settings", 3, 3},
                     {"legal/\xc5\x9d" "ablono.txt", 9, 9},
                     {"lib/PROGRA~1.txt", 8, 8},
                     {"lib/\xc3\xa4\xc3\xb6.txt", 10, 10}}));
}

// The settings rule's cases, both layouts: what the player or an administrator keeps is judged
// by presence alone; the runtime's own code, beside it in the same folders, by its size too.
TEST(RuntimeSettings, SettingsAndCachesOfBothLayoutsAreCheckedForPresenceOnly) {
    struct Row {
        const char* path;
        bool presence_only;
    };
    const Row rows[] = {
        // Java 8: settings lie in lib/ beside the runtime's code.
        {"lib/net.properties", true},
        {"lib/logging.properties", true},
        {"lib/Logging.Properties", true},
        {"lib/jvm.cfg", true},
        {"lib/tzdb.dat", true},
        {"lib/security/cacerts", true},
        {"lib/Security/java.policy", true},
        {"lib/security/policy/unlimited/US_export_policy.jar", true},
        {"lib/management/jmxremote.password.template", true},
        {"lib/amd64/server/classes.jsa", true},
        {"bin/server/classes.jsa", true},
        {"lib/rt.jar", false},
        {"lib/ext/jfxrt.jar", false},
        {"lib/amd64/jvm.cfg.bak", false},
        {"lib/amd64/jvm.cfg", true}, // as vendors ship Java 8 for Linux and Windows
        {"lib/i386/jvm.cfg", true},
        {"lib/amd64/server/jvm.cfg", false},
        {"lib//jvm.cfg", false},
        {"lib/amd64/libjava.so", false},
        {"lib/amd64/server/libjvm.so", false},
        {"bin/server/jvm.dll", false},
        {"lib/management/management.properties", true},
        {"lib/security/local_policy.jar", true},
        {"lib/ext/meta.properties", false}, // a properties file below lib/ belongs to code
        {"lib/tzdb.dat.old", false},
        {"lib/securityx", false},
        {"lib/security", false},
        {"lib/.properties", false},
        {"lib/classes.jsa.sig", false},
        // Java 9 and later, as Debian's OpenJDK 17 lays them out: the settings under conf/,
        // the virtual machines, time zones and certificate store in lib/.
        {"conf/net.properties", true},
        {"conf/security/java.security", true},
        {"conf/security/nss.cfg", true},
        {"conf/management/jmxremote.access", true},
        {"conf/sound.properties", true},
        {"lib/jvm.cfg", true},
        {"lib/tzdb.dat", true},
        {"lib/security/cacerts", true},
        {"lib/security/default.policy", true},
        {"lib/server/classes.jsa", true},
        {"lib/server/classes_nocoops.jsa", true},
        {"lib/libjava.so", false},
        {"lib/libnet.so", false},
        {"lib/jrt-fs.jar", false},
        {"lib/modules", false},
        {"lib/server/libjvm.so", false},
        {"bin/conf/x", false},
        {"conf", false},
        {"bin/java", false},
        {"release", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(checked_for_presence_only(row.path), row.presence_only) << row.path;
}

TEST(RuntimeDamage, NamesAFileThatIsMissingNotAFileOrResizedUnlessRewrittenInPlace) {
    using Kind = FileState::Kind;
    const ManifestFile java{"bin/java", 100, 0};
    const ManifestFile certificates{"lib/security/cacerts", 700, 0};
    const ManifestFile settings{"conf/net.properties", 30, 0};
    struct Row {
        const char* what;
        ManifestFile file;
        FileState found;
        std::optional<std::string> damage;
    };
    const Row rows[] = {
        {"whole", java, {Kind::regular, 100}, std::nullopt},
        {"certificates grown by an administrator", certificates, {Kind::regular, 900},
         std::nullopt},
        {"settings rewritten shorter", settings, {Kind::regular, 3}, std::nullopt},
        {"certificates deleted", certificates, {Kind::missing, 0},
         "missing lib/security/cacerts"},
        {"java deleted", java, {Kind::missing, 0}, "missing bin/java"},
        {"java cut short", java, {Kind::regular, 99}, "resized bin/java: 99 bytes, 100 recorded"},
        {"java grown", java, {Kind::regular, 101}, "resized bin/java: 101 bytes, 100 recorded"},
        {"a folder in place of java", java, {Kind::other, 0}, "not a file bin/java"},
        {"a folder in place of the settings", settings, {Kind::other, 0},
         "not a file conf/net.properties"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(damage_of(row.file, row.found), row.damage) << row.what;
}

TEST(RuntimeDamage, TheLogNamesTheFirstTwentyThenCountsTheRest) {
    std::vector<std::string> damage;
    for (int i = 0; i < 23; ++i)
        damage.push_back("missing f" + std::to_string(i));
    EXPECT_EQ(damage_report(std::span(damage).first(2)), "missing f0, missing f1");
    const std::string all = damage_report(damage);
    EXPECT_TRUE(all.starts_with("missing f0, missing f1, "));
    EXPECT_TRUE(all.ends_with(", missing f19 and 3 more")) << all;
    EXPECT_EQ(damage_report(std::span(damage).first(20)).find("more"), std::string::npos);
}

} // namespace
} // namespace quorl
