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
#include "platform/files.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::FailedWith;
using ::testing::HasSubstr;
using testing::http_url;
using ::testing::Not;
using testing::ok_response;
using testing::printed_by;
using testing::raw_answer;
using testing::read_file;
using testing::runtime_bytes;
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
    std::string archive_digest() const { return sha1_hex_of_file(archive).value(); }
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

TEST_F(LiveRuntimeArchive, AnUnfinishedExtractionIsRemovedThenVerifiedAndExtractedAgain) {
    place_archive("runtime.zip");
    const ReleaseQueryInputs release = release_api_answering(archive_digest());
    ASSERT_THAT(check_download_archive(archive, release, runtime), Succeeded());
    place_archive("runtime.zip");
    testing::write_file(runtime / "lib" / "zip64.bin", runtime_bytes(100)); // cut short

    ASSERT_THAT(check_extracted_jre(archive, runtime, "8u232+10"), Succeeded());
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

        Result<std::optional<std::string>> outcome;
        EXPECT_EQ(printed_by([&] { outcome = download_jre(archive, release); }),
                  "Download JRE\n");

        ASSERT_THAT(outcome, Succeeded()) << path;
        EXPECT_EQ(read_file(archive), expected) << path;
        EXPECT_EQ(*outcome, archive_digest()) << path; // as written, without reading it again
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
                                           no_progress(), c.known),
                    Succeeded());
        EXPECT_EQ(file_kind(archive), FileKind::absent) << c.answer;
        EXPECT_EQ(file_kind(runtime), c.extracted ? FileKind::folder : FileKind::absent)
            << c.answer;
        (void)remove_folder_tree(runtime);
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
