#include "jre/runtime_manifest.h"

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
    };
    EXPECT_EQ(manifest_of(extracted, NameCase::exact),
              (Files{{"bin/java", 4, 4}, {"conf/Settings", 2, 2}, {"conf/settings", 3, 3}}));
    EXPECT_EQ(manifest_of(extracted, NameCase::ascii_folded),
              (Files{{"bin/java", 4, 4}, {"conf/settings", 3, 3}}));
}

TEST(RuntimeManifest, OnlyCertificateStoresAndSettingsMayBeRewrittenInPlace) {
    EXPECT_TRUE(rewritten_in_place("lib/security/cacerts"));
    EXPECT_TRUE(rewritten_in_place("lib/Security/java.policy"));
    EXPECT_TRUE(rewritten_in_place("conf/security/java.security"));
    EXPECT_FALSE(rewritten_in_place("lib/rt.jar"));
    EXPECT_FALSE(rewritten_in_place("lib/securityx"));
    EXPECT_FALSE(rewritten_in_place("bin/conf/x"));
}

TEST(RuntimeDamage, NamesEachListedFileThatIsMissingNotAFileOrResized) {
    const Files manifest = {
        {"bin/java", 100, 0},           {"lib/rt.jar", 5000, 0},
        {"lib/tools", 10, 0},           {"lib/security/cacerts", 700, 0},
        {"conf/net.properties", 30, 0}, {"lib/Ext.jar", 40, 0},
    };
    const std::vector<TreeFile> whole = {
        {"bin/java", true, 100},           {"lib/rt.jar", true, 5000},
        {"lib/tools", true, 10},           {"lib/security/cacerts", true, 700},
        {"conf/net.properties", true, 30}, {"lib/Ext.jar", true, 40},
    };
    // The whole folder as listed, with one file put in the place of its namesake, or left out
    // when `put` is nothing, or added when it has no namesake.
    struct Row {
        const char* what;
        std::string path;
        std::optional<TreeFile> put;
        NameCase name_case;
        std::vector<std::string> damage;
    };
    const Row rows[] = {
        {"whole", "", std::nullopt, NameCase::exact, {}},
        {"a file the player added", "lib/mine.jar", TreeFile{"lib/mine.jar", true, 9},
         NameCase::exact, {}},
        {"a folder the player added", "extra", TreeFile{"extra", false, 0}, NameCase::exact, {}},
        {"certificates grown by an administrator", "lib/security/cacerts",
         TreeFile{"lib/security/cacerts", true, 900}, NameCase::exact, {}},
        {"settings rewritten shorter", "conf/net.properties",
         TreeFile{"conf/net.properties", true, 3}, NameCase::exact, {}},
        {"certificates deleted", "lib/security/cacerts", std::nullopt, NameCase::exact,
         {"missing lib/security/cacerts"}},
        {"java deleted", "bin/java", std::nullopt, NameCase::exact, {"missing bin/java"}},
        {"java cut short", "bin/java", TreeFile{"bin/java", true, 99}, NameCase::exact,
         {"resized bin/java: 99 bytes, 100 recorded"}},
        {"a folder in place of a file", "lib/tools", TreeFile{"lib/tools", false, 0},
         NameCase::exact, {"not a file lib/tools"}},
        {"case differs, names exact", "lib/Ext.jar", TreeFile{"lib/ext.jar", true, 40},
         NameCase::exact, {"missing lib/Ext.jar"}},
        {"case differs, names folded", "lib/Ext.jar", TreeFile{"lib/ext.jar", true, 40},
         NameCase::ascii_folded, {}},
    };
    for (const Row& row : rows) {
        std::vector<TreeFile> listing;
        for (const TreeFile& file : whole)
            if (file.path != row.path)
                listing.push_back(file);
        if (row.put)
            listing.push_back(*row.put);
        EXPECT_EQ(runtime_damage(manifest, listing, row.name_case), row.damage) << row.what;
    }
    EXPECT_EQ(runtime_damage(manifest, {}, NameCase::exact).size(), manifest.size());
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
