#pragma once

#include "base/error.h"

namespace quorl {

// What a TLS session knows when its transport ends before the session has reported the
// server's close alert (close_notify).
struct TlsTransportEnd {
    bool under_wine;        // the session runs on Wine's SChannel
    bool last_record_empty; // the last record decrypted carried no data
    bool record_unfinished; // part of a record had arrived, and not the rest
};

// Whether that end may end the session's stream. Only the server's close alert may: a
// transport that just ends may have been cut by anyone on the way. Wine's SChannel hands
// the alert over as a record of no data, so there such a record followed at once by the
// end counts as the alert. Windows reports the alert as such, so there the same end is
// only what a cut after an empty data record looks like.
[[nodiscard]] Result<void> check_tls_transport_end(const TlsTransportEnd& end);

} // namespace quorl
