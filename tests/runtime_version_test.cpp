/*
 * Checks how the Java version held in a runtime folder is found out and compared with a configured
 * one. The parser tests work on plain strings and pass each result through `shown`, so a table row
 * can state its outcome as text. The record tests then cover the written form and the choice
 * between record and release file, still without a disk. The last tests make the same choice on a
 * temporary folder, where each expectation depends on the files written up to that point.
 */
#include "jre/runtime_version.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "jre/runtime_record.h"
#include "platform/files.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::read_file;
using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

// Feature 8 with update 232 becomes "8u232". A version that names no update shows as "u0", and a
// failed parse as "none", so a row can't mistake one for the other.
std::string shown(const std::optional<JavaRelease>& release) {
    if (!release)
        return "none";
    return std::to_string(release->feature) + "u" + std::to_string(release->update);
}

TEST(JavaRelease, IsReadFromConfiguredVersionsOfEveryForm) {
    const std::pair<const char*, const char*> rows[] = {
        {"8u232+10", "8u232"},  {"8u242", "8u242"},     {"8", "8u0"},
        {"11.0.5+10", "11u5"},  {"17.0.15+6", "17u15"}, {"21+35", "21u0"},
        {"11.0.5-ea", "11u5"},  {"17.0.15.1+2", "17u15"},
        {"", "none"},           {"latest", "none"},     {"8u", "none"},
        {"8u232x", "none"},     {"11..5", "none"},      {"u232", "none"},
    };
    for (const auto& [version, expected] : rows)
        EXPECT_EQ(shown(release_of_jre_version(version)), expected) << version;
}

TEST(JavaRelease, IsReadFromTheRuntimesReleaseFile) {
    // In the old numbering the feature is the second number and the update follows the underscore,
    // so 1.8.0_232 is 8u232. Either line ending will do, and other keys may surround the line, but
    // the value needs both its quotes and a version under another key doesn't count.
    const std::pair<const char*, const char*> rows[] = {
        {"JAVA_VERSION=\"1.8.0_232\"\n", "8u232"},
        {"IMPLEMENTOR=\"BellSoft\"\r\nJAVA_VERSION=\"1.8.0_242\"\r\nOS_NAME=\"Windows\"\r\n",
         "8u242"},
        {"JAVA_VERSION=\"11.0.5\"", "11u5"},
        {"JAVA_VERSION=\"17.0.15\"\n", "17u15"},
        {"JAVA_VERSION=\"21\"\n", "21u0"},
        {"JAVA_VERSION=\"1.8.0\"\n", "8u0"},
        {"IMPLEMENTOR_VERSION=\"1.8.0_232\"\n", "none"},
        {"JAVA_VERSION=1.8.0_232\n", "none"},
        {"JAVA_VERSION=\"1.8.0_\"\n", "none"},
        {"JAVA_VERSION=\"1.8.0_232", "none"},
        {"", "none"},
        {"\x89PNG\r\n\x1a\n", "none"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(shown(release_in_release_file(text)), expected) << text;
}

TEST(RuntimeRecord, ReadsBackWhatItWritesAndDiscardsAnythingElse) {
    EXPECT_EQ(runtime_record_text("8u232+10"), "jre_version: 8u232+10\n");
    EXPECT_EQ(jre_version_in_record(runtime_record_text("17.0.15+6")), "17.0.15+6");
    using namespace std::string_view_literals;
    // A record is exactly one line in the written form, so even a valid line is refused once a
    // second one follows. The row of NUL bytes needs its `sv`: a plain literal would be measured
    // up to the first NUL and test the empty text again.
    const std::string_view garbage[] = {
        ""sv,
        "jre_version: 8u232+10",     // cut before its line feed
        "jre_version: \n",           // no value
        "jre_version:8u232+10\n",    // not the written form
        "JRE_VERSION: 8u232+10\n",   // unknown key
        "jre_version: 8u232+10\nbuild: 7\n",
        "jre_version: 8u232+10\njre_version: 8u242+7\n",
        "\n",
        "\0\0\0\0\0\0\0\0\n"sv,
    };
    for (const std::string_view text : garbage)
        EXPECT_EQ(jre_version_in_record(text), std::nullopt) << text;
}

TEST(RuntimeVersionMatch, TheRecordDecidesElseTheReleaseFileElseItMatches) {
    // Named strings, because the rows hold only views of them; a temporary would be gone before
    // the loop reads it.
    const std::string record_232 = runtime_record_text("8u232+10");
    const std::string release_232 = "JAVA_VERSION=\"1.8.0_232\"\n";
    struct Row {
        // nullopt stands for a file that isn't there, "garbage" for one whose text can't be
        // parsed. Both make the decision fall through to the next source.
        std::optional<std::string_view> record;
        std::optional<std::string_view> release;
        const char* configured;
        bool holds;
    };
    // The same configured "8u232+9" fails against the record 8u232+10, whose build differs, but
    // passes against the release file alone, which yields just 8u232. "latest" has no numbers to
    // compare, so it ends as a match too.
    const Row rows[] = {
        {record_232, std::nullopt, "8u232+10", true},
        // The record is exact, even where the release file would agree.
        {record_232, release_232, "8u232+9", false},
        {record_232, release_232, "8u242+7", false},
        // No usable record: the release file's feature and update numbers.
        {std::nullopt, release_232, "8u232+10", true},
        {std::nullopt, release_232, "8u232+9", true},
        {"garbage", release_232, "8u242+7", false},
        {std::nullopt, release_232, "11.0.5+10", false},
        {std::nullopt, "JAVA_VERSION=\"11.0.5\"\n", "11.0.5+10", true},
        {std::nullopt, "JAVA_VERSION=\"17.0.15\"\n", "17.0.16+8", false},
        // Nothing to go by: taken as a match rather than fetched again.
        {std::nullopt, std::nullopt, "8u242+7", true},
        {"garbage", "garbage", "8u242+7", true},
        {std::nullopt, release_232, "latest", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(runtime_holds_version(row.record, row.release, row.configured), row.holds)
            << row.record.value_or("(no record)") << " / " << row.release.value_or("(no release)")
            << " / " << row.configured;
}

TEST(RuntimeRecordFile, IsWrittenIntoTheFolderAndJudgedWithItsReleaseFile) {
    TempFolder runtime;
    // With no record yet, the release file decides: 8u232 agrees with the first version and not
    // with the second.
    write_file(runtime / "release", "JAVA_VERSION=\"1.8.0_232\"\n");
    EXPECT_TRUE(runtime_folder_holds(runtime.path(), "8u232+10"));
    EXPECT_FALSE(runtime_folder_holds(runtime.path(), "8u242+7"));

    // The record now contradicts the release file on purpose. Both answers turn round, which shows
    // that the record is asked first.
    ASSERT_THAT(write_runtime_record(runtime.path(), "8u242+7"), Succeeded());
    EXPECT_EQ(read_file(runtime_record_path(runtime.path())), "jre_version: 8u242+7\n");
    EXPECT_TRUE(runtime_folder_holds(runtime.path(), "8u242+7"));
    EXPECT_FALSE(runtime_folder_holds(runtime.path(), "8u232+10"));
    // Nothing but the record and the release file: no temporary file stays.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime.path()), {}), 2);

    // Writing again replaces the earlier record: 8u242+7 would no longer match here.
    ASSERT_THAT(write_runtime_record(runtime.path(), "8u232+10"), Succeeded());
    EXPECT_TRUE(runtime_folder_holds(runtime.path(), "8u232+10"));
}

TEST(RuntimeRecordFile, AFolderWithNeitherFileOrAnUnreadableRecordIsTakenAsItIs) {
    TempFolder runtime;
    EXPECT_TRUE(runtime_folder_holds(runtime.path(), "8u242+7"));
    // A folder where the record belongs can't be read as one.
    std::filesystem::create_directories(runtime_record_path(runtime.path()));
    // The release file now gives 8u232, so 8u242+7 is refused although the empty folder above
    // accepted it. An unreadable record therefore leads on to the release file and not straight to
    // a match.
    write_file(runtime / "release", "JAVA_VERSION=\"1.8.0_232\"\n");
    EXPECT_FALSE(runtime_folder_holds(runtime.path(), "8u242+7"));
    EXPECT_TRUE(runtime_folder_holds(runtime.path(), "8u232+10"));
}

} // namespace
} // namespace quorl
