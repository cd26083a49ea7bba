#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/openssl_library.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using ::testing::StartsWith;
using testing::Succeeded;

// libcrypto in libssl's place lacks every SSL_ function: the table says so instead of holding
// a null to call.
TEST(OpenSslLibraryTest, OpenSslFromALibraryWithoutItsFunctionsIsIncomplete) {
    auto libcrypto = load_shared_library("libcrypto.so.3");
    ASSERT_THAT(libcrypto, Succeeded());
    const OpenSsl openssl(*libcrypto, *libcrypto);
    auto complete = openssl.complete();
    ASSERT_FALSE(complete);
    EXPECT_THAT(failure_text(complete.error()), StartsWith("Can't find SSL_CTX_ctrl: "));
}

TEST(OpenSslLibraryTest, LoadsTheSystemsOpenSslOnceWithEveryFunction) {
    auto first = load_openssl();
    ASSERT_THAT(first, Succeeded());
    auto again = load_openssl();
    ASSERT_THAT(again, Succeeded());
    EXPECT_EQ(*first, *again);
}

} // namespace
} // namespace quorl
