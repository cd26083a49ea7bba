// The local test server stands in for the release API: a base address that ends in one of
// its canned answers gives that answer to whatever query path is appended to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "jre/extraction.h"
#include "jre/runtime_archive.h"
#include "jre_fixtures.h"
#include "live_server.h"
#include "net/http.h"
#include "recorded_events.h"
#include "platform/files.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using testing::FailedWith;
using ::testing::HasSubstr;
using testing::http_url;
using ::testing::Not;
using testing::ok_response;
using testing::printed_by;
using testing::raw_answer;
using testing::read_file;
using testing::runtime_bytes;
using testing::set_aside_beside;
using ::testing::StartsWith;
using testing::Succeeded;

ReleaseQueryInputs release_api_answering(std::string_view body) {
    return {http_url(raw_answer(ok_response(body))), "8u232+10", PlatformKind::windows_64};
}

TEST(LiveReleaseQuery, SendsEachQueryAsOneGetWithTheVersionUnencodedAndNoUserAgent) {
    const ReleaseQueryInputs echo{http_url("/echo-request"), "8u232+10", PlatformKind::windows_64};
    const std::string query = "GET /echo-request/v1/liberica/releases?version=8u232+10"
                              "&version-feature=8&fx=true&bitness=64&os=windows&arch=x86"
                              "&installation-type=archive&bundle-type=jre&output=text&fields=";

    const Result<std::string> sha1_request = fetch_release_sha1(echo);
    ASSERT_THAT(sha1_request, Succeeded());
    EXPECT_THAT(*sha1_request, StartsWith(query + "sha1 HTTP/1.1\r\n"));
    EXPECT_THAT(*sha1_request, Not(HasSubstr("User-Agent")));

    const Result<std::string> url_request = fetch_release_download_url(echo);
    ASSERT_THAT(url_request, Succeeded());
    EXPECT_THAT(*url_request, StartsWith(query + "downloadUrl HTTP/1.1\r\n"));
}

TEST(LiveReleaseQuery, GivesTheAnswerExactlyAsReceived) {
    EXPECT_EQ(fetch_release_sha1(release_api_answering(" ab12\r\n")), " ab12\r\n");
    EXPECT_EQ(fetch_release_download_url(release_api_answering("http://host/x.zip\n")),
              "http://host/x.zip\n");
}

class LiveRuntimeArchive : public testing::DataDirectoryTest {
protected:
    std::string archive_digest() const { return archive_digests().sha1; }
    ArchiveDigests archive_digests(bool with_sha256 = false) const {
        return archive_digests_of_file(archive, with_sha256).value();
    }
};

TEST_F(LiveRuntimeArchive, AMatchingDigestGoesOnToExtractionInTheSameStep) {
    place_archive("runtime.zip");
    const ReleaseQueryInputs release = release_api_answering(archive_digest());

    Result<void> outcome;
    EXPECT_EQ(printed_by([&] { outcome = check_download_archive(archive, release, runtime); }),
              "Check Download Archive\nExtract JRE\n");

    ASSERT_THAT(outcome, Succeeded());
    EXPECT_EQ(file_kind(archive), FileKind::absent);
    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
}

TEST_F(LiveRuntimeArchive, OnlyTheExactLowerCaseDigestIsAccepted) {
    place_archive("runtime.zip");
    const std::string digest = archive_digest();
    std::string upper = digest;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });

    for (const std::string& answer : {digest + "\n", digest + "\r\n", upper, " " + digest,
                                      digest.substr(0, 39), std::string()}) {
        place_archive("runtime.zip");
        EXPECT_THAT(check_download_archive(archive, release_api_answering(answer), runtime),
                    Succeeded());
        EXPECT_EQ(file_kind(archive), FileKind::absent) << answer;
        EXPECT_EQ(file_kind(runtime), FileKind::absent) << answer;
    }
}

// Only a success of the SHA-1 query is a verdict on the archive: no answer, an answer of another
// status (even one whose body is the right digest) or a budget already spent leave it whole for
// a later check, and the step fails as the runtime's download does.
TEST_F(LiveRuntimeArchive, AnArchiveIsKeptWhileItsPublishedDigestCantBeHad) {
    place_archive("runtime.zip");
    const std::string digest = archive_digest();
    const std::string original = read_file(archive);
    const auto answering = [&](int status) {
        return http_url(raw_answer("HTTP/1.1 " + std::to_string(status) +
                                   " X\r\nContent-Length: 40\r\n\r\n" + digest));
    };
    struct Case {
        const char* what;
        std::string api_base;
        std::shared_ptr<TimeBudget> budget;
    };
    const Case cases[] = {
        {"503", answering(503), nullptr},
        {"404", answering(404), nullptr},
        {"302 without a location", answering(302), nullptr},
        {"a server that closes without an answer", http_url(raw_answer("")), nullptr},
        {"a budget already spent", answering(200), std::make_shared<TimeBudget>(0s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseQueryInputs release{c.api_base, "8u232+10", PlatformKind::windows_64};
        release.budget = c.budget;
        testing::RecordedEvents events;

        Result<void> outcome;
        EXPECT_EQ(printed_by([&] { outcome = check_download_archive(archive, release, runtime); }),
                  "Check Download Archive\n");

        EXPECT_THAT(outcome, FailedWith("Can't download jre"));
        EXPECT_TRUE(read_file(archive) == original) << "the archive was not kept as it was";
        EXPECT_EQ(file_kind(runtime), FileKind::absent);
        EXPECT_TRUE(events.saw("jre: archive kept for a later check: its SHA-1 could not be "
                               "fetched"));
    }

    // The same digest, answered with success: the archive goes on to its extraction.
    ASSERT_THAT(check_download_archive(
                    archive, {answering(200), "8u232+10", PlatformKind::windows_64}, runtime),
                Succeeded());
    EXPECT_EQ(file_kind(archive), FileKind::absent);
    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
}

TEST_F(LiveRuntimeArchive, ARejectedArchiveThatCantBeDeletedFails) {
    std::filesystem::create_directories(data);
    // A folder where the archive should be can be neither hashed nor deleted as a file.
    std::filesystem::create_directories(archive);

    const Result<void> outcome =
        check_download_archive(archive, release_api_answering(std::string(40, '0')), runtime);

    EXPECT_THAT(outcome, FailedWith("Can't delete file"));
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().cause(), nullptr);
    EXPECT_EQ(file_kind(archive), FileKind::folder);
}

TEST_F(LiveRuntimeArchive, AnUnfinishedExtractionIsRemovedThenVerifiedAndExtractedAgain) {
    place_archive("runtime.zip");
    const ReleaseQueryInputs release = release_api_answering(archive_digest());
    ASSERT_THAT(check_download_archive(archive, release, runtime), Succeeded());
    place_archive("runtime.zip");
    testing::write_file(runtime / "lib" / "zip64.bin", runtime_bytes(100)); // cut short

    ASSERT_THAT(check_extracted_jre(archive, runtime, set_aside_beside(runtime), "8u232+10"),
                Succeeded());
    ASSERT_EQ(file_kind(runtime), FileKind::absent);
    ASSERT_THAT(check_download_archive(archive, release, runtime), Succeeded());

    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
    EXPECT_EQ(file_kind(archive), FileKind::absent);
}

TEST_F(LiveRuntimeArchive, DownloadWritesWhateverTheAnnouncedAddressServes) {
    std::string expected(100'000, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i % 251);
    // The same bytes straight, and through a start-over: a cut resumable answer whose rest is
    // answered with the whole file, so that the digest must begin afresh.
    for (const std::string& path :
         {std::string("/bytes/100000"),
          std::string("/resumable/archive-start-over/100000/etag/cut=60000,ignore")}) {
        const ReleaseQueryInputs release = release_api_answering(http_url(path));

        Result<std::optional<ArchiveDigests>> outcome;
        EXPECT_EQ(printed_by([&] { outcome = download_jre(archive, release); }),
                  "Download JRE\n");

        ASSERT_THAT(outcome, Succeeded()) << path;
        EXPECT_EQ(read_file(archive), expected) << path;
        // As written, without reading it again; no SHA-256 where nobody pinned one.
        EXPECT_EQ(*outcome, archive_digests()) << path;
        ASSERT_TRUE(delete_file(archive));
    }
}

TEST_F(LiveRuntimeArchive, ADigestKnownFromTheDownloadIsComparedInPlaceOfTheFiles) {
    const std::string published = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        std::string known, answer;
        bool extracted;
    };
    place_archive("runtime.zip");
    const std::string actual = archive_digest();
    for (const Case& c : {Case{published, published, true}, Case{published, actual, false}}) {
        place_archive("runtime.zip");
        ASSERT_THAT(check_download_archive(archive, release_api_answering(c.answer), runtime,
                                           no_progress(), ArchiveDigests{c.known, std::nullopt}),
                    Succeeded());
        EXPECT_EQ(file_kind(archive), FileKind::absent) << c.answer;
        EXPECT_EQ(file_kind(runtime), c.extracted ? FileKind::folder : FileKind::absent)
            << c.answer;
        (void)remove_folder_tree(runtime);
    }
}

// With a pin, the release API's SHA-1 alone no longer vouches for the archive: it is extracted
// only when its SHA-256 is the pinned one too, whether the digests are read from the file or
// were taken during the download; otherwise it goes as an archive of another SHA-1 would, and
// the log says which digest differed.
TEST_F(LiveRuntimeArchive, APinnedArchiveIsExtractedOnlyWithThePinnedSha256) {
    place_archive("runtime.zip");
    const ArchiveDigests actual = archive_digests(true);
    const std::string pin = *actual.sha256;
    const std::string other_pin(64, 'a');
    const ArchiveDigests sha1_only{actual.sha1, std::nullopt};
    struct Case {
        const char* description;
        std::string pin;
        std::optional<ArchiveDigests> known;
        bool extracted;
    };
    const Case cases[] = {
        {"the pin, read from the file", pin, std::nullopt, true},
        {"another pin, read from the file", other_pin, std::nullopt, false},
        {"the pin, known from the download", pin, actual, true},
        {"another pin, known from the download", other_pin, actual, false},
        // Digests taken without the SHA-256 can't answer for it: the file is read.
        {"the pin, only the SHA-1 known", pin, sha1_only, true},
        {"another pin, only the SHA-1 known", other_pin, sha1_only, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        place_archive("runtime.zip");
        ReleaseQueryInputs release = release_api_answering(actual.sha1);
        release.pinned_sha256 = c.pin;
        testing::RecordedEvents events;

        Result<void> outcome;
        EXPECT_EQ(printed_by([&] {
                      outcome = check_download_archive(archive, release, runtime, no_progress(),
                                                       c.known);
                  }),
                  c.extracted ? "Check Download Archive\nExtract JRE\n"
                              : "Check Download Archive\n");

        ASSERT_THAT(outcome, Succeeded());
        EXPECT_EQ(file_kind(archive), FileKind::absent);
        EXPECT_EQ(file_kind(runtime), c.extracted ? FileKind::folder : FileKind::absent);
        EXPECT_TRUE(events.saw("jre: archive SHA-256 pinned " + c.pin + ", found " + pin));
        EXPECT_EQ(events.saw("jre: archive rejected (Files don't equal: the SHA-256 is not the "
                             "pinned one), deleting it"),
                  !c.extracted);
        (void)remove_folder_tree(runtime);
    }
}

// The digests a pinned download hands over are the finished file's, however its bytes came:
// in one answer, started over, cut and resumed, or after bytes a run before kept, which are
// read back once and not asked for again.
TEST_F(LiveRuntimeArchive, DigestsTakenWhileWritingAreTheFinishedFilesOwn) {
    constexpr std::size_t size = 100'000;
    std::string expected(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        expected[i] = static_cast<char>(i % 251);
    ArchiveHasher one_shot = ArchiveHasher::create(true).value();
    ASSERT_THAT(one_shot.update(std::as_bytes(std::span(expected))), Succeeded());
    const ArchiveDigests whole = one_shot.finish().value();

    struct Case {
        const char* description;
        std::string path;
        std::size_t kept;           // bytes a run before left in the staging file
        const char* requests_seen;  // by the resumable file, when there is one
    };
    const Case cases[] = {
        {"one answer", "/bytes/100000", 0, nullptr},
        {"started over", "/resumable/pin-start-over/100000/etag/cut=60000,ignore", 0,
         "-|-\nbytes=60000-|\"v0-100000\"\n"},
        {"cut and resumed", "/resumable/pin-cut/100000/etag/cut=60000,whole", 0,
         "-|-\nbytes=60000-|\"v0-100000\"\n"},
        {"kept bytes and the rest", "/resumable/pin-kept/100000/etag/whole", 40'000,
         "bytes=40000-|\"v0-100000\"\n"},
        {"kept whole", "/resumable/pin-kept-whole/100000/etag/whole", size, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string url = http_url(c.path);
        if (c.kept) {
            testing::write_file(Path(archive).concat(".part"), expected.substr(0, c.kept));
            testing::write_file(Path(archive).concat(".part.resume"),
                                "url: " + url + "\nvalidator: \"v0-100000\"\nlength: 100000\n"
                                "on-disk: " + std::to_string(c.kept) + "\n");
        }
        ReleaseQueryInputs release = release_api_answering(url);
        release.pinned_sha256 = std::string(64, '0'); // what it is doesn't matter to the download

        const Result<std::optional<ArchiveDigests>> outcome = download_jre(archive, release);

        ASSERT_THAT(outcome, Succeeded());
        EXPECT_TRUE(read_file(archive) == expected);
        EXPECT_EQ(*outcome, whole);
        if (c.requests_seen) {
            const std::string id = c.path.substr(11, c.path.find('/', 11) - 11);
            EXPECT_EQ(fetch_text(http_url("/requests/" + id)), c.requests_seen);
        }
        ASSERT_TRUE(delete_file(archive));
    }
}

TEST_F(LiveRuntimeArchive, AFailedDownloadFailsTheStep) {
    // The server closes without an answer.
    const ReleaseQueryInputs release = release_api_answering(http_url(raw_answer("")));

    EXPECT_THAT(download_jre(archive, release), FailedWith("Can't download jre"));
    EXPECT_EQ(file_kind(archive), FileKind::absent);
}

TEST_F(LiveRuntimeArchive, AFailedAddressQueryFailsTheStep) {
    const ReleaseQueryInputs release{http_url(raw_answer("")), "8u232+10",
                                     PlatformKind::windows_64};

    EXPECT_THAT(download_jre(archive, release), FailedWith("Can't download jre"));
    EXPECT_EQ(file_kind(archive), FileKind::absent);
}

} // namespace
} // namespace quorl
