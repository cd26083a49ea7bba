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
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::Not;
using testing::http_url;
using testing::read_file;
using testing::FailedWith;
using testing::Succeeded;
using testing::TempFolder;

// The expected validators ("v0-3000000") and the `length` lines of the records below spell this
// size out, so they must change along with it.
constexpr std::uint64_t file_size = 3'000'000;

// Names the test server's file for this test, validator and row of a table.
std::string file_id(const std::string& validator, const std::string& row) {
    // With the test's name in front, tests don't share a file or its list of requests on the
    // server. The parentheses make the inner sum a std::string first, since the C string from
    // name() can't be added to another C string.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name() + ("-" + validator) +
           row;
}

// The test server's resumable file of `file_size` bytes.
std::string resumable_url(const std::string& validator, const std::string& script,
                          const std::string& row = "") {
    return http_url("/resumable/" + file_id(validator, row) + "/" + std::to_string(file_size) +
                    "/" + validator + "/" + script);
}

// "RANGE|IF-RANGE" of each request the server saw for the file.
std::vector<std::string> requests_seen(const std::string& validator = "etag",
                                       const std::string& row = "") {
    // A failed fetch reads as an empty text and so as no requests, which shows up as a mismatch in
    // the test that compares the list.
    auto text = fetch_text(http_url("/requests/" + file_id(validator, row)));
    const std::string body = text.value_or("");
    std::vector<std::string> lines;
    std::string_view rest = body;
    // Each round takes one line and steps over its newline: "-|-" is 3 characters, so 4 are
    // removed. This relies on every line, the last one included, ending with a newline, as
    // remove_prefix must not go past the end.
    while (!rest.empty()) {
        lines.emplace_back(rest.substr(0, rest.find('\n')));
        rest.remove_prefix(lines.back().size() + 1);
    }
    return lines;
}

// The server's file as it is after `version` changes.
std::string file_version(unsigned version) {
    std::string bytes(file_size, '\0');
    // The pattern repeats every 251 bytes, so bytes from a wrong offset or version show. Byte 0 of
    // version 0 is 0, byte 1000000 is 16 (1000000 = 3984 * 251 + 16), and in version 1 that same
    // byte is 23.
    for (std::uint64_t i = 0; i < file_size; ++i)
        bytes[i] = static_cast<char>((i + 7 * version) % 251);
    return bytes;
}

// Keeps what it is shown as the file's bytes, forgetting them on a restart.
class CollectingObserver final : public DownloadObserver {
public:
    void restart() override {
        seen.clear();
        // The start of a download counts as well, so a download that never drops its bytes ends
        // with 1, not 0.
        ++restarts;
    }
    Result<void> bytes(std::span<const std::byte> data) override {
        seen.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    std::string seen;
    int restarts = 0;
};

// Gives each test a fresh folder, target and set of recorders. The members outlive a single
// download, so a test can call download twice and have the second run find what the first one left
// on disk.
class LiveResumeTest : public ::testing::Test {
protected:
    // The callback only notes the pause and returns at once, so tests of retries can check the
    // waits without sitting through them.
    Result<void> download(const std::string& url) {
        return download_file(url, std::nullopt, target, progress, observer,
                             [this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    }

    // Only the target is left, and it holds these bytes; the observer saw the same.
    void expect_only_the_target(const std::string& bytes) {
        // Listing the folder, instead of looking for known names, also catches a leftover staging
        // file, record or temporary.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_THAT(names, ElementsAre("launcher-jre.zip"));
        // The comparison sits inside EXPECT_TRUE so that a failure doesn't print megabytes of both
        // strings.
        EXPECT_TRUE(read_file(target) == bytes) << "the file differs from the server's";
        EXPECT_TRUE(observer.seen == bytes) << "the observer saw other bytes";
    }

    // Must be declared before `target`, whose initializer uses it: members are initialized in the
    // order of their declaration.
    TempFolder folder;
    Path target = folder / "launcher-jre.zip";
    testing::RecordingProgress progress;
    CollectingObserver observer;
    std::vector<std::chrono::milliseconds> pauses;
};

// A script lists the server's answers in order, divided by commas. A cut is counted from the start
// of the file, not of the answer: the second answer covers bytes 1000000 to 2500000, and the third
// request asks from there.
TEST_F(LiveResumeTest, GoesOnFromEachCutAtOnce) {
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,cut=2500000,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"",
                                             "bytes=2500000-|\"v0-3000000\""));
    EXPECT_THAT(progress.resumes, ElementsAre(std::pair<std::uint64_t, std::uint64_t>(
                                                  1'000'000, file_size),
                                              std::pair<std::uint64_t, std::uint64_t>(
                                                  2'500'000, file_size)));
    // Each try brought new bytes, so the next one follows without a wait.
    EXPECT_THAT(pauses, IsEmpty());
    EXPECT_EQ(observer.restarts, 1) << "kept bytes it had seen already were shown again";
}

// Refuses the whole file with `verdict`, noting what lay on disk when it was asked.
class RefusingObserver final : public DownloadObserver {
public:
    RefusingObserver(const Path& target, WholeFileRefusal::Verdict verdict)
        : target_(target), verdict_(verdict) {}
    void restart() override { seen.clear(); }
    Result<void> bytes(std::span<const std::byte> data) override {
        seen.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    // Notes the state of the disk at the moment of judgement, because the download may delete
    // these files once the verdict is returned.
    WholeFileVerdict accept_whole() override {
        target_there = std::filesystem::exists(target_);
        staged = read_file(Path(target_).concat(".part"));
        record_there = std::filesystem::exists(Path(target_).concat(".part.resume"));
        return std::unexpected(WholeFileRefusal{verdict_, Error("Refused")});
    }
    std::string seen;
    std::string staged;
    // Both flags start as the opposite of what the test expects, so a download that never asks for
    // a verdict fails the test.
    bool target_there = true;
    bool record_there = false;

private:
    Path target_;
    WholeFileRefusal::Verdict verdict_;
};

// The rejected verdict must clear the folder, unlike the undecided one further down, which keeps
// the staging file and its record for a later run.
TEST_F(LiveResumeTest, AWholeFileItsObserverRefusesIsDeletedWithItsRecord) {
    RefusingObserver refusing(target, WholeFileRefusal::Verdict::rejected);
    EXPECT_THAT(download_file(resumable_url("etag", "cut=1000000,whole"), std::nullopt, target,
                              progress, refusing, [](std::chrono::milliseconds) {}),
                testing::FailedWith("Refused"));
    EXPECT_FALSE(refusing.target_there) << "the file took its name before it was judged";
    EXPECT_TRUE(refusing.staged == file_version(0)) << "judged before it was whole";
    EXPECT_TRUE(refusing.seen == file_version(0)) << "the observer saw other bytes";
    // The record is still on disk while the whole file is judged, which is what lets an undecided
    // verdict keep both.
    EXPECT_TRUE(refusing.record_there);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Fails once it has been shown more than `limit` bytes of the file, as digests that can't go on.
class FailingObserver final : public DownloadObserver {
public:
    explicit FailingObserver(std::uint64_t limit) : limit_(limit) {}
    // Starting over resets the count, so `limit` is measured against the file and not against all
    // bytes received over several tries.
    void restart() override { seen_ = 0; }
    Result<void> bytes(std::span<const std::byte> data) override {
        // The piece is counted before the test, so a limit of 0 fails on the first byte shown, and
        // a limit of file_size - 1 fails only on the piece that holds the last byte.
        seen_ += data.size();
        if (seen_ > limit_)
            return fail_with("Can't hash");
        return {};
    }

private:
    std::uint64_t limit_;
    std::uint64_t seen_ = 0;
};

TEST_F(LiveResumeTest, AnObserverThatFailsEndsTheDownloadAndKeepsNothing) {
    struct Case {
        const char* script;
        std::uint64_t limit;
    };
    int row = 0;
    // In the two rows with a cut, a limit of 500000 is passed within the first answer and one of
    // 2000000 only after the download has resumed at 1000000, so the failure is tried on both
    // sides of a resume.
    for (const Case& example : {Case{"whole", 0}, Case{"whole", 1'500'000},
                                Case{"whole", file_size - 1}, Case{"cut=1000000,whole", 500'000},
                                Case{"cut=1000000,whole", 2'000'000}}) {
        SCOPED_TRACE(std::string(example.script) + " " + std::to_string(example.limit));
        FailingObserver failing(example.limit);
        // The row number gives each case a file of its own on the server, since some cases have
        // the same script.
        EXPECT_THAT(download_file(resumable_url("etag", example.script, std::to_string(++row)),
                                  std::nullopt, target, progress, failing,
                                  [](std::chrono::milliseconds) {}),
                    testing::FailedWith("Can't hash"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// What the observer judges by could not be had: the whole file stays, and a later download
// shows it the same bytes without asking the server for any of them.
TEST_F(LiveResumeTest, AWholeFileItsObserverCantJudgeYetIsKeptForTheNextRun) {
    const std::string url = resumable_url("etag", "cut=1000000,whole");
    RefusingObserver undecided(target, WholeFileRefusal::Verdict::undecided);
    EXPECT_THAT(download_file(url, std::nullopt, target, progress, undecided,
                              [](std::chrono::milliseconds) {}),
                testing::FailedWith("Refused"));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(read_file(Path(target).concat(".part")) == file_version(0));
    // A count on disk equal to the length marks a file that is complete and only waits for its
    // verdict.
    const std::optional<KeptDownload> kept = kept_download(target);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->on_disk, file_size);
    EXPECT_EQ(kept->length, file_size);

    // This run has the fixture's observer, which has seen nothing so far. It still ends up with
    // the whole file, while the list below holds just the first run's two requests: the bytes were
    // read from the staging file.
    ASSERT_THAT(download(url), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\""));
}

// If-Range then carries the date in place of a tag, which is why the second request below shows it
// without quotes.
TEST_F(LiveResumeTest, ResumesWithLastModifiedWhenThereIsNoStrongETag) {
    ASSERT_THAT(download(resumable_url("modified", "cut=1000000,whole")), Succeeded());
    expect_only_the_target(file_version(0));
    // The validator must be passed here again, because it is part of the name under which the
    // server keeps the requests.
    EXPECT_THAT(requests_seen("modified"),
                ElementsAre("-|-", "bytes=1000000-|Wed, 01 Dec 2026 09:00:00 GMT"));
}

TEST_F(LiveResumeTest, StartsOverWhenTheFileChangedBetweenTries) {
    // A plus sign joins traits of one answer: the second one brings version 1 of the file and is
    // cut at 2000000. The 1000000 bytes of version 0 must go, and the third request carries the
    // tag of version 1, the version now on disk.
    ASSERT_THAT(download(resumable_url("etag", "cut=1000000,new+cut=2000000,whole")),
                Succeeded());
    expect_only_the_target(file_version(1));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000000-|\"v0-3000000\"",
                                             "bytes=2000000-|\"v1-3000000\""));
}

// The second answer is the whole file from byte 0, so it must replace the 1000000 kept bytes and
// not follow them. It is also used as it comes, hence two requests and not three.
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

TEST_F(LiveResumeTest, GivesUpAfterFiveFruitlessTriesAndTheNextRunGoesOn) {
    // Each try after the first gets the answer's head and no byte of the rest.
    const std::string url = resumable_url(
        "etag", "cut=1000000,cut=1000000,cut=1000000,cut=1000000,cut=1000000,cut=1000000,whole");
    EXPECT_THAT(download(url), Not(Succeeded()));
    // Six answers are cut at 1000000: the first brings bytes, the other five none. The first
    // fruitless try follows at once, and the four waits between the five have limits that double
    // from 1 to 8 seconds. Le is used because a wait may be shorter than its limit.
    EXPECT_THAT(pauses, ElementsAre(Le(1s), Le(2s), Le(4s), Le(8s)));
    EXPECT_EQ(std::filesystem::file_size(folder / "launcher-jre.zip.part"), 1'000'000u);
    // The record is compared to the letter, since a later run relies on it to resume. Its on-disk
    // count agrees with the size of the staging file checked above.
    EXPECT_EQ(read_file(folder / "launcher-jre.zip.part.resume"),
              "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000000\n");

    // A fresh observer stands for a new process. It must be shown the kept 1000000 bytes as well
    // as the rest, or its view of the file would have a gap at the start.
    CollectingObserver next_run;
    ASSERT_THAT(download_file(url, std::nullopt, target, no_progress(), next_run), Succeeded());
    // Hands the second run's bytes to the fixture's observer, the one that expect_only_the_target
    // compares.
    observer.seen = next_run.seen;
    expect_only_the_target(file_version(0));
    EXPECT_EQ(requests_seen().back(), "bytes=1000000-|\"v0-3000000\"");
}

// Each row plays one script over one or more runs and compares the outcome of each run, the exact
// requests and the final file. The point of the request lists is when the client asks for the
// rest, when it asks for the whole file, and that an error answer doesn't cost it the kept bytes.
TEST_F(LiveResumeTest, NeverJoinsTwoVersionsAndHealsWhatItKept) {
    const std::string tag = "\"v0-3000000\"";
    const std::string rest = "bytes=1000000-|" + tag;
    struct Row {
        const char* what;
        const char* validator;
        const char* script;
        std::vector<bool> runs_whole; // one run after the other, each whole or not
        // Empty where the number of requests is not fixed; then only the outcome and the file are
        // compared.
        std::optional<std::vector<std::string>> requests;
        // The version of the file that must be in place after a last run that succeeds.
        unsigned version = 0;
    };
    // The last step of a script goes on answering once the steps are used up:
    // "cut=1000000,ranged=503" has two steps but serves six requests. There the rest is refused
    // four times, and the fifth request after the cut is a plain one, which is served. With five
    // status=503 steps instead, that plain request is refused too, so the run fails and the next
    // one asks for the rest again. In the row with new+noifrange the lengths agree, so a check of
    // the length alone would join two versions.
    const Row rows[] = {
        {"a server that ignores ranges behind a link that cuts every answer: the run ends",
         "etag", "cut=1000000,ignore+cut=1500000", {false},
         std::vector<std::string>{"-|-", rest, "bytes=1500000-|" + tag,
                                  "bytes=1500000-|" + tag, "bytes=1500000-|" + tag,
                                  "bytes=1500000-|" + tag}},
        {"every rest unreadable: asked whole at once", "etag", "cut=1000000,badrange", {true},
         std::vector<std::string>{"-|-", rest, "-|-"}},
        // Five busy answers in a row at most, the last of them to a plain request.
        {"every rest refused with 503, a plain request served (a proxy that refuses ranges): "
         "the file is fetched whole in the same run",
         "etag", "cut=1000000,ranged=503", {true},
         std::vector<std::string>{"-|-", rest, rest, rest, rest, "-|-"}},
        {"a busy server: the bytes stay and the next run asks for the rest", "etag",
         "cut=1000000,status=503,status=503,status=503,status=503,status=503,whole",
         {false, true},
         std::vector<std::string>{"-|-", rest, rest, rest, rest, "-|-", rest}},
        {"a run whose first request for the rest meets a busy server waits and goes on", "etag",
         "cut=1000000,status=503,status=503,status=503,status=503,status=503,status=503,whole",
         {false, true},
         std::vector<std::string>{"-|-", rest, rest, rest, rest, "-|-", rest, rest}},
        // Only a 200 replaces kept bytes: an error page is not the file.
        {"busy, then a 404 to the plain request: the bytes stay and the next run asks for the "
         "rest",
         "etag", "cut=1000000,status=503,status=503,status=503,status=503,status=404,whole",
         {false, true},
         std::vector<std::string>{"-|-", rest, rest, rest, rest, "-|-", rest}},
        {"a 404 to the rest, twice: the bytes stay and a later try asks for the rest", "etag",
         "cut=1000000,status=404,status=404,whole", {true},
         std::vector<std::string>{"-|-", rest, rest, rest}},
        {"every rest refused with 404, a plain request served: the last try asks for the whole "
         "file",
         "etag", "cut=1000000,ranged=404", {true},
         std::vector<std::string>{"-|-", rest, rest, rest, rest, "-|-"}},
        {"a 403 to the whole file after a rest of another version: the bytes stay", "etag",
         "cut=1000000,start=500000,status=403,whole", {true},
         std::vector<std::string>{"-|-", rest, "-|-", rest}},
        {"a 206 of another version of the same length", "etag",
         "cut=1000000,new+noifrange,whole", {true},
         std::vector<std::string>{"-|-", rest, "-|-"}, 1},
        {"a gzip 206", "etag", "cut=1000000,gzip", {true},
         std::vector<std::string>{"-|-", rest, "-|-"}},
        {"a 206 of a file that grew", "etag", "cut=1000000,grown", {true},
         std::vector<std::string>{"-|-", rest, "-|-"}},
        {"a weak ETag with a Last-Modified: nothing kept", "weakdated", "cut=1000000,whole",
         {false, true}, std::vector<std::string>{"-|-", "-|-"}},
        {"a Last-Modified of the Date's second: nothing kept", "modified",
         "cut=1000000+samedate,whole", {false, true}, std::vector<std::string>{"-|-", "-|-"}},
        {"a chunked 206 that ends early", "etag", "cut=1000000,frame=chunked+short=2000000,whole",
         {true}, std::vector<std::string>{"-|-", rest, "bytes=2000000-|" + tag}},
        {"a 206 until the close that ends early", "etag",
         "cut=1000000,frame=close+short=2000000,whole", {true},
         std::vector<std::string>{"-|-", rest, "bytes=2000000-|" + tag}},
        // The bytes past the file's end come in a chunk of their own and are refused: the
        // file is counted whole and needs no further request.
        {"a chunked 206 longer than the file", "etag", "cut=1000000,frame=chunked+extra=5000,whole",
         {true}, std::vector<std::string>{"-|-", rest}},
        // Where the file's end falls among the reads decides whether one more request goes.
        {"a 206 until the close longer than the file", "etag",
         "cut=1000000,frame=close+extra=5000,whole", {true}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        // The row's index keeps its requests apart from those of other rows with the same
        // validator.
        const std::string url = resumable_url(row.validator, row.script, std::to_string(i));
        // The runs of a row share the URL and the folder, so the second run starts from whatever
        // the first one kept.
        for (const bool whole : row.runs_whole)
            EXPECT_EQ(download(url).has_value(), whole);
        // The server's list covers all runs of the row together, not just the last.
        if (row.requests) {
            EXPECT_THAT(requests_seen(row.validator, std::to_string(i)),
                        ElementsAreArray(*row.requests));
        }
        // After a failed last run there is no finished file to compare.
        if (row.runs_whole.back())
            expect_only_the_target(file_version(row.version));
        // Kept bytes or a finished file must not reach the next row. remove_all deletes the folder
        // itself as well, so it has to be made again. The observer needs no reset here, since a
        // download restarts it.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
    }
}

// A trickle never goes idle: the budget ends it while bytes arrive, and what arrived stays.
TEST_F(LiveResumeTest, ABudgetEndsATrickleAndTheNextRunGoesOnFromItsBytes) {
    const std::string url = resumable_url("etag", "pace=0.1,whole");
    TimeBudget budget(1s);
    EXPECT_THAT(download_file(url, std::nullopt, target, progress, observer,
                              [this](std::chrono::milliseconds pause) { pauses.push_back(pause); },
                              Patience::brief, &budget),
                FailedWith("Connection timed out"));
    // Shows that the timeout came from the budget. The empty list of pauses adds that the download
    // ended there and did not wait for another try.
    EXPECT_TRUE(budget.spent());
    EXPECT_THAT(pauses, IsEmpty());
    // Read before the second run, which uses up the staging file and its record. How much arrives
    // within the budget varies, so the test only sets bounds and builds the expected range from
    // the count found here.
    const std::optional<KeptDownload> kept = kept_download(target);
    ASSERT_TRUE(kept.has_value());
    EXPECT_GT(kept->on_disk, 0u);
    EXPECT_LT(kept->on_disk, file_size);
    EXPECT_EQ(kept->length, file_size);

    ASSERT_THAT(download(url), Succeeded());
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=" + std::to_string(kept->on_disk) +
                                                        "-|\"v0-3000000\""));
}

// With nothing strong to send in If-Range, a rest could come from another version unnoticed. So a
// cut ends the run after a single request and clears the folder, and the next run begins with a
// plain request.
TEST_F(LiveResumeTest, KeepsNothingWithoutAStrongValidator) {
    for (const std::string validator : {"none", "weak"}) {
        SCOPED_TRACE(validator);
        EXPECT_THAT(download(resumable_url(validator, "cut=1000000,whole")), Not(Succeeded()));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        ASSERT_THAT(download(resumable_url(validator, "cut=1000000,whole")), Succeeded());
        expect_only_the_target(file_version(0));
        EXPECT_THAT(requests_seen(validator), ElementsAre("-|-", "-|-"));
        // The next validator's round checks for an empty folder, which this target would spoil.
        std::filesystem::remove(target);
    }
}

TEST_F(LiveResumeTest, DiscardsARecordThatDoesNotMatchItsStagingFile) {
    const std::string url = resumable_url("etag", "whole");
    // In turn: a text that is no record, a sound one, one that counts a byte more than the 2000000
    // on disk, and one for another URL. The sound one counts fewer bytes than the staging file
    // has, which is allowed: the download resumes at the count, 1000.
    const std::string records[] = {
        "garbage \xFF\n",
        "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000\n",
        "url: " + url + "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 2000001\n",
        "url: " + url + "-elsewhere\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000\n",
    };
    for (const std::string& record : records) {
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete on disk before the download looks at them.
        std::ofstream(folder / "launcher-jre.zip.part", std::ios::binary)
            << std::string(2'000'000, 'x');
        std::ofstream(folder / "launcher-jre.zip.part.resume", std::ios::binary) << record;
        // The second record is sound: its staging file's bytes are taken on trust, as they
        // would be after a power cut, and the server sends the rest only.
        ASSERT_THAT(download(url), Succeeded()) << record;
        // The content is not compared, because after the second record the target rightly begins
        // with 1000 filler bytes. It is removed so that each record starts without a finished
        // file.
        std::filesystem::remove(target);
    }
    // One request for each record, in their order: only the sound one leads to a range, the other
    // three to a plain request.
    EXPECT_THAT(requests_seen(), ElementsAre("-|-", "bytes=1000-|\"v0-3000000\"", "-|-", "-|-"));
}

TEST_F(LiveResumeTest, LeavesNoRecordTemporaryThatAKilledRunLeft) {
    // Real bytes of version 0 this time, not filler, because the finished file is compared with
    // the server's.
    std::ofstream(folder / "launcher-jre.zip.part", std::ios::binary)
        << file_version(0).substr(0, 1'000'000);
    // The URL must be the very one downloaded below; a record for another URL would be discarded
    // and the range request would not come about.
    std::ofstream(folder / "launcher-jre.zip.part.resume", std::ios::binary)
        << "url: " << resumable_url("etag", "whole")
        << "\nvalidator: \"v0-3000000\"\nlength: 3000000\non-disk: 1000000\n";
    // Killed while it wrote the record's next count.
    std::ofstream(folder / "launcher-jre.zip.part.resume.tmp", std::ios::binary) << "url: ht";
    ASSERT_THAT(download(resumable_url("etag", "whole")), Succeeded());
    // The listing in this check proves that the temporary is gone too. The single range request
    // below shows that the half-written temporary did not harm the sound record beside it.
    expect_only_the_target(file_version(0));
    EXPECT_THAT(requests_seen(), ElementsAre("bytes=1000000-|\"v0-3000000\""));
}

} // namespace
} // namespace quorl
