/*
 * Checks that a version and a platform kind become one exact request path, that a query without a
 * platform kind yields an error instead of a path, and that operating system and processor map to
 * the expected kind. Paths are compared as whole texts, so the order of the parameters counts too.
 * No server is needed: the two fetch calls are expected to fail before a request goes out.
 */
#include "jre/release_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "jre/platform_kind.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;

TEST(ReleaseQueryPath, AsksForTheFieldOfTheJavaFxRuntimeOfThePlatform) {
    // The plus sign of the version is expected in the path as it stands, not percent-encoded.
    const ReleaseQueryInputs inputs{"https://api.example", "8u232+10", PlatformKind::windows_64};

    EXPECT_EQ(release_query_path(inputs, "sha1"),
              "/v1/liberica/releases?version=8u232+10&version-feature=8&fx=true&bitness=64"
              "&os=windows&arch=x86&installation-type=archive&bundle-type=jre&output=text"
              "&fields=sha1");
    // Only the value of `fields` may differ from the path above; the rest of the query doesn't
    // depend on the field asked for.
    EXPECT_EQ(release_query_path(inputs, "downloadUrl"),
              "/v1/liberica/releases?version=8u232+10&version-feature=8&fx=true&bitness=64"
              "&os=windows&arch=x86&installation-type=archive&bundle-type=jre&output=text"
              "&fields=downloadUrl");
}

// The version is 11.0.2 here while version-feature stays 8, so the feature is not derived from the
// version. Likewise arch=x86 holds for each kind, and only bitness tells windows_32 from
// windows_64.
TEST(ReleaseQueryPath, NamesTheOsAndBitnessOfEachPlatformKind) {
    struct Case {
        PlatformKind kind;
        std::string identity;
    };
    for (const Case& example : {Case{PlatformKind::linux_64, "bitness=64&os=linux&"},
                                Case{PlatformKind::macos_64, "bitness=64&os=macos&"},
                                Case{PlatformKind::windows_64, "bitness=64&os=windows&"},
                                Case{PlatformKind::windows_32, "bitness=32&os=windows&"}}) {
        const Result<std::string> path =
            release_query_path({"https://api.example", "11.0.2", example.kind}, "sha1");
        // Ends the test on an error, because the next line dereferences the result.
        ASSERT_TRUE(path);
        EXPECT_EQ(*path,
                  "/v1/liberica/releases?version=11.0.2&version-feature=8&fx=true&" +
                      example.identity +
                      "arch=x86&installation-type=archive&bundle-type=jre&output=text&fields=sha1");
    }
}

TEST(ReleaseQueryPath, FailsWithoutAPlatformKind) {
    EXPECT_THAT(release_query_path({"https://api.example", "8u232+10", std::nullopt}, "sha1"),
                FailedWith("No runtime build for this processor architecture"));
}

TEST(ReleaseQuery, FetchesFailWithoutAPlatformKindBeforeAnyRequest) {
    // An address that no request could reach: the failure must come before any.
    const ReleaseQueryInputs inputs{"http://unreachable.invalid", "8u232+10", std::nullopt};
    EXPECT_THAT(fetch_release_sha1(inputs),
                FailedWith("No runtime build for this processor architecture"));
    EXPECT_THAT(fetch_release_download_url(inputs),
                FailedWith("No runtime build for this processor architecture"));
}

// A pair without a runtime build is expected to give an empty kind, not a near match: a 32-bit
// Linux is not served the 64-bit build.
TEST(PlatformKind, FollowsTheOsAndTheMachinesOwnProcessor) {
    struct Case {
        SystemInfo system;
        std::optional<PlatformKind> kind;
    };
    for (const Case& example : {
             Case{{OsFamily::windows, Architecture::x86_64}, PlatformKind::windows_64},
             Case{{OsFamily::windows, Architecture::x86}, PlatformKind::windows_32},
             // The x64 runtime runs under emulation on Windows for ARM64.
             Case{{OsFamily::windows, Architecture::arm64}, PlatformKind::windows_64},
             Case{{OsFamily::windows, Architecture::other}, std::nullopt},
             Case{{OsFamily::linux_os, Architecture::x86_64}, PlatformKind::linux_64},
             Case{{OsFamily::linux_os, Architecture::arm64}, std::nullopt},
             Case{{OsFamily::linux_os, Architecture::x86}, std::nullopt},
             Case{{OsFamily::macos, Architecture::x86_64}, PlatformKind::macos_64},
             Case{{OsFamily::macos, Architecture::arm64}, std::nullopt},
         }) {
        // Both enums are printed as numbers, so a failure tells which row of the table it came
        // from.
        EXPECT_EQ(platform_kind_of(example.system), example.kind)
            << static_cast<int>(example.system.os) << "/"
            << static_cast<int>(example.system.native_architecture);
    }
}

#if defined(__x86_64__)
// The expected kind depends on the machine that runs the test, so it is built only where the
// compiler defines __x86_64__.
TEST(PlatformKind, OfThisX86_64Machine) {
#ifdef _WIN32
    EXPECT_EQ(determine_platform_kind(), PlatformKind::windows_64);
#else
    EXPECT_EQ(determine_platform_kind(), PlatformKind::linux_64);
#endif
}
#endif

} // namespace
} // namespace quorl
