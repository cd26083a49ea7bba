/*
 * Exercises the digesting of archive files and the two steps that query for a release, all on
 * files in a temporary folder of the test's own. The digest tests compare results with known
 * values and watch the progress reports. The step tests share inputs whose query must fail, then
 * check both the chain of messages and what is left on disk.
 */
#include "jre/runtime_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jre_fixtures.h"
#include "platform/files.h"
#include "recording_progress.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::failure_chain;
using testing::Succeeded;
using testing::write_file;

TEST(ArchiveDigestsOfFile, GivesLowerCaseHexDigestsAndTheSha256OnlyWhenAsked) {
    testing::TempFolder folder;
    struct Case {
        std::string content;
        std::string sha1;
        std::string sha256;
    };
    for (const Case& example : {
             Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             // Far more than one read's worth, so the pieces must add up.
             Case{std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
         }) {
        // The same file is rewritten for each case. The empty one shows that a file without bytes
        // still has digests and is no failure.
        write_file(folder / "file", example.content);
        EXPECT_EQ(archive_digests_of_file(folder / "file", true),
                  (ArchiveDigests{example.sha1, example.sha256}));
        // Both members are compared, so a SHA-256 returned without being asked for fails here just
        // as a wrong SHA-1 would.
        EXPECT_EQ(archive_digests_of_file(folder / "file", false),
                  (ArchiveDigests{example.sha1, std::nullopt}));
    }
}

TEST(ArchiveDigestsOfFile, FailsForAMissingFile) {
    testing::TempFolder folder;
    EXPECT_FALSE(archive_digests_of_file(folder / "missing", true));
}

// Without a platform kind the release query fails before any request is made, which
// stands in here for any failed query.
const ReleaseQueryInputs no_platform{"http://unreachable.invalid", "8u232+10", std::nullopt};

TEST(CheckDownloadArchive, AFailedQueryKeepsTheArchiveAndFailsTheStep) {
    testing::TempFolder folder;
    write_file(folder / "launcher-jre.zip", "archive");

    const Result<void> outcome =
        check_download_archive(folder / "launcher-jre.zip", no_platform, folder / "launcher-jre");

    ASSERT_FALSE(outcome);
    // The chain runs from the outside in: first the step that failed, then its cause.
    EXPECT_THAT(
        failure_chain(outcome.error()),
        ElementsAre("Can't download jre", "No runtime build for this processor architecture"));
    // Comparing the content, not just the presence, also catches an archive that was truncated or
    // rewritten.
    EXPECT_EQ(testing::read_file(folder / "launcher-jre.zip"), "archive");
    EXPECT_EQ(file_kind(folder / "launcher-jre"), FileKind::absent);
}

TEST(DownloadJre, AFailedQueryFailsTheStepAndWritesNothing) {
    testing::TempFolder folder;

    // The Result wraps an optional, and the check below looks at the Result alone: a success that
    // merely holds no digests would not pass for a failure.
    const Result<std::optional<ArchiveDigests>> outcome =
        download_jre(folder / "launcher-jre.zip", no_platform);

    ASSERT_FALSE(outcome);
    EXPECT_THAT(
        failure_chain(outcome.error()),
        ElementsAre("Can't download jre", "No runtime build for this processor architecture"));
    EXPECT_EQ(file_kind(folder / "launcher-jre.zip"), FileKind::absent);
}

TEST(ArchiveDigestsOfFile, ReportsTheBytesReadOfTheFilesSize) {
    testing::TempFolder folder;
    // The size has to exceed one read, or there would be a single report and nothing to compare.
    write_file(folder / "file", std::string(200'000, 'a'));
    testing::RecordingProgress progress;
    ASSERT_THAT(archive_digests_of_file(folder / "file", false, progress), Succeeded());
    // This must be an ASSERT: with no reports at all, back() below would be called on an empty
    // vector.
    ASSERT_GT(progress.bytes.size(), 1u) << "reported once a piece, not only at the end";
    // Strictly rising counts rule out a piece reported twice as well as a count that falls back.
    for (std::size_t i = 1; i < progress.bytes.size(); ++i)
        EXPECT_LT(progress.bytes[i - 1].first, progress.bytes[i].first);
    for (const auto& [done, total] : progress.bytes)
        EXPECT_EQ(total, 200'000u);
    EXPECT_EQ(progress.bytes.back().first, 200'000u);
}

} // namespace
} // namespace quorl
