/*
 * Checks load_shared_library and FunctionFinder against the system's real loader, with libcrypto
 * as the library that is there. Failures must carry the loader's own reason after the name that
 * was looked for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "platform/posix/shared_library.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Succeeded;

TEST(SharedLibraryTest, ALibraryThatIsNotThereIsAFailureWithTheLoadersReason) {
    auto missing = load_shared_library("libquorl-no-such-library.so.0");
    ASSERT_FALSE(missing);
    EXPECT_THAT(failure_text(missing.error()),
                StartsWith("Can't load libquorl-no-such-library.so.0: "));
    EXPECT_THAT(failure_text(missing.error()), HasSubstr("cannot open shared object file"));
}

TEST(SharedLibraryTest, AFunctionThatIsNotThereIsNullAndTheFirstSuchIsReported) {
    auto libcrypto = load_shared_library("libcrypto.so.3");
    ASSERT_THAT(libcrypto, Succeeded());
    // One finder serves several lookups. A miss gives null and does not stop the next lookup, so
    // outcome has to be asked before the pointers are relied on.
    FunctionFinder find(*libcrypto);
    // decltype takes only the function's type from the OpenSSL header; the address itself comes
    // from the loaded library.
    const decltype(&::EVP_sha256) found = find("EVP_sha256");
    EXPECT_THAT(find.outcome(), Succeeded());
    const decltype(&::EVP_sha256) missing = find("quorl_no_such_function");
    const decltype(&::EVP_sha256) missing_too = find("quorl_nor_this_one");

    EXPECT_NE(found, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(missing_too, nullptr);
    auto outcome = find.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_THAT(failure_text(outcome.error()), StartsWith("Can't find quorl_no_such_function: "));
    EXPECT_THAT(failure_text(outcome.error()), HasSubstr("undefined symbol"));
}

} // namespace
} // namespace quorl
