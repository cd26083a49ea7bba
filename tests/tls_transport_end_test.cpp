/*
 * Checks the verdict on a TLS connection whose transport has ended: a clean end, a cut between
 * records or a cut inside one. Each row gives check_tls_transport_end three flags and the failure
 * text it should return, if any. The function needs no connection, so the rows can cover each
 * combination.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/tls_transport_end.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

TEST(TlsTransportEndTest, AnEmptyRecordRightBeforeTheEndIsTheCloseAlertOnlyUnderWine) {
    constexpr const char* cut = "Connection closed without a TLS close_notify";
    constexpr const char* inside = "Connection closed inside a TLS record";
    struct Case {
        TlsTransportEnd end;
        const char* failure; // none: the stream ends cleanly
    };
    // The eight rows are the full 2 x 2 x 2 set. An unfinished record decides first, whatever the
    // other flags say; after that only Wine with an empty last record ends cleanly.
    const Case cases[] = {
        {{.under_wine = true, .last_record_empty = true, .record_unfinished = false}, nullptr},
        {{.under_wine = true, .last_record_empty = false, .record_unfinished = false}, cut},
        {{.under_wine = true, .last_record_empty = true, .record_unfinished = true}, inside},
        {{.under_wine = true, .last_record_empty = false, .record_unfinished = true}, inside},
        // On Windows the alert comes as such; an empty record is one anybody could cut after.
        {{.under_wine = false, .last_record_empty = true, .record_unfinished = false}, cut},
        {{.under_wine = false, .last_record_empty = false, .record_unfinished = false}, cut},
        {{.under_wine = false, .last_record_empty = true, .record_unfinished = true}, inside},
        {{.under_wine = false, .last_record_empty = false, .record_unfinished = true}, inside},
    };
    for (const auto& [end, failure] : cases) {
        const auto verdict = check_tls_transport_end(end);
        // Names the failing row by its flags, in the order of the table.
        const std::string shown = ::testing::PrintToString(
            std::tuple(end.under_wine, end.last_record_empty, end.record_unfinished));
        if (failure)
            EXPECT_THAT(verdict, FailedWith(failure)) << shown;
        else
            EXPECT_THAT(verdict, Succeeded()) << shown;
    }
}

} // namespace
} // namespace quorl
