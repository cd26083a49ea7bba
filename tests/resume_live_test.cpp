// Resumed downloads against the resumable files of tests/support/test_server.py, which cut,
// change and misanswer them as each test scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/http.h"
#include "live_server.h"
#include "recording_progress.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::http_url;
using testing::read_file;
using testing::Succeeded;
using testing::TempFolder;

constexpr std::uint64_t file_size = 3'000'000;

// Names the test server's file for this test and validator.
std::string file_id(const std::string& validator) {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name() + ("-" + validator);
}

// The test server's resumable file of `file_size` bytes.
std::string resumable_url(const std::string& validator, const std::string& script) {
    return http_url("/resumable/" + file_id(validator) + "/" + std::to_string(file_size) + "/" +
                    validator + "/" + script);
}

// "RANGE|IF-RANGE" of each request the server saw for the file.
std::vector<std::string> requests_seen(const std::string& validator = "etag") {
    auto text = fetch_text(http_url("/requests/" + file_id(validator)));
    const std::string body = text.value_or("");
    std::vector<std::string> lines;
    std::string_view rest = body;
    while (!rest.empty()) {
        lines.emplace_back(rest.substr(0, rest.find('\n')));
        rest.remove_prefix(lines.back().size() + 1);
    }
    return lines;
}

// The server's file as it is after `version` changes.
std::string file_version(unsigned version) {
    std::string bytes(file_size, '\0');
    for (std::uint64_t i = 0; i < file_size; ++i)
        bytes[i] = static_cast<char>((i + 7 * version) % 251);
    return bytes;
}

// Keeps what it is shown as the file's bytes, forgetting them on a restart.
class CollectingObserver final : public DownloadObserver {
public:
    void restart() override {
        seen.clear();
        ++restarts;
    }
    Result<void> bytes(std::span<const std::byte> data) override {
        seen.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    std::string seen;
    int restarts = 0;
};

class LiveResumeTest : public ::testing::Test {
protected:
    Result<void> download(const std::string& url) {
        return download_file(url, std::nullopt, target, progress, observer,
                             [this](std::chrono::seconds pause) { pauses.push_back(pause); });
    }

    // Only the target is left, and it holds these bytes; the observer saw the same.
    void expect_only_the_target(const std::string& bytes) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_THAT(names, ElementsAre("launcher-jre.zip"));
        EXPECT_TRUE(read_file(target) == bytes) << "the file differs from the server's";
        EXPECT_TRUE(observer.seen == bytes) << "the observer saw other bytes";
    }

    TempFolder folder;
    Path target = folder / "launcher-jre.zip";
    testing::RecordingProgress progress;
    CollectingObserver observer;
    std::vector<std::chrono::seconds> pauses;
};

TEST_F(LiveResumeTest, GoesOnFromEachCutAtOnce) {
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,cut=2500000,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"",
                                             "bytes=2500000-|\"v0-3000000\""));
    EXPECT_THAT(progress.resumes, ElementsAre(std::pair<std::uint64_t, std::uint64_t>(
                                                  1'000'000, file_size),
                                              std::pair<std::uint64_t, std::uint64_t>(
                                                  2'500'000, file_size)));
    EXPECT_THAT(pauses, IsEmpty());
    EXPECT_EQ(observer.restarts, 1) << "kept bytes it had seen already were shown again";
}

TEST_F(LiveResumeTest, ResumesWithLastModifiedWhenThereIsNoStrongETag) {
    ASSERT_THAT(download(resumable_url("modified", "cut=1000000,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen("modified"),
                ElementsAre("-|-", "bytes=1000000-|Wed, 01 Dec 2026 09:00:00 GMT"));
}

TEST_F(LiveResumeTest, StartsOverWhenTheFileChangedBetweenTries) {
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,new+cut=2000000,whole")),
                Succeeded());
    expect_only_the_target(file_version(1));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"",
                                             "bytes=2000000-|\"v1-3000000\""));
}

TEST_F(LiveResumeTest, StartsOverWithAServerThatIgnoresRanges) {
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,ignore")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_EQ(requests_seen().size(), 2u);
}

TEST_F(LiveResumeTest, NeverAppendsAPartFromAnotherStart) {
    // The wrong part drops what was kept; the file is asked for whole, once.
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,start=500000,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"", "-|-"));
}

TEST_F(LiveResumeTest, RefusesAnUnreadableRangeAndTriesAgainLater) {
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,badrange,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"",
                                             "bytes=1000000-|\"v0-3000000\""));
    EXPECT_THAT(pauses, ElementsAre(1s));
}

TEST_F(LiveResumeTest, GivesUpAfterFiveFruitlessTriesAndTheNextRunGoesOn) {
    const std::string url = resumable_url(
        "etag", "cut=1000000,status=503,status=503,status=503,status=503,status=503,whole");
    EXPECT_THAT(download(url), Not(Succeeded()));
    EXPECT_THAT(pauses, ElementsAre(1s, 2s, 4s, 8s));
    EXPECT_EQ(std::filesystem::file_size(folder / "launcher-jre.zip.part"), 1'000'000u);
    EXPECT_EQ(read_file(folder / "launcher-jre.zip.part.resume"),
              "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000000\n");

    CollectingObserver next_run;
    ASSERT_THAT(download_file(url, std::nullopt, target, no_progress(), next_run), Succeeded());
    observer.seen = next_run.seen;
    expect_only_the_target(file_version(0));
    EXPECT_EQ(requests_seen().back(), "bytes=1000000-|\"v0-3000000\"");
}

TEST_F(LiveResumeTest, KeepsNothingWithoutAStrongValidator) {
    for (const std::string validator : {"none", "weak"}) {
        SCOPED_TRACE(validator);
        EXPECT_THAT(download(resumable_url(validator, "cut=1000000,whole")), Not(Succeeded()));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        ASSERT_THAT(download(resumable_url(validator, "cut=1000000,whole")), Succeeded());
        expect_only_the_target(file_version(0));
        EXPECT_THAT(requests_seen(validator), ElementsAre("-|-", "-|-"));
        std::filesystem::remove(target);
    }
}

TEST_F(LiveResumeTest, DiscardsARecordThatDoesNotMatchItsStagingFile) {
    const std::string url = resumable_url("etag", "whole");
    const std::string records[] = {
        "garbage \xFF\n",
        "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000\n",
        "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 2000001\n",
    };
    for (const std::string& record : records) {
        std::ofstream(folder / "launcher-jre.zip.part", std::ios::binary)
            << std::string(2'000'000, 'x');
        std::ofstream(folder / "launcher-jre.zip.part.resume", std::ios::binary) << record;
        // The second record is sound: its staging file's bytes are taken on trust, as they
        // would be after a power cut, and the server sends the rest only.
        ASSERT_THAT(download(url), Succeeded()) << record;
        std::filesystem::remove(target);
    }
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000-|\"v0-3000000\"", "-|-"));
}

TEST_F(LiveResumeTest, LeavesNoRecordTemporaryThatAKilledRunLeft) {
    std::ofstream(folder / "launcher-jre.zip.part", std::ios::binary)
        << file_version(0).substr(0, 1'000'000);
    std::ofstream(folder / "launcher-jre.zip.part.resume", std::ios::binary)
        << "url: " << resumable_url("etag", "whole")
        << "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000000\n";
    // Killed while it wrote the record's next count.
    std::ofstream(folder / "launcher-jre.zip.part.resume.tmp", std::ios::binary) << "url: ht";
    ASSERT_THAT(download(resumable_url("etag", "whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("bytes=1000000-|\"v0-3000000\""));
}

} // namespace
} // namespace quorl
