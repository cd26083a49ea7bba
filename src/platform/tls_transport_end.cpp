/*
 * Judges a transport that ended without a reported close alert; an unfinished record fails first,
 * even under Wine.
 */
#include "platform/tls_transport_end.h"

namespace quorl {

Result<void> check_tls_transport_end(const TlsTransportEnd& end) {
    if (end.record_unfinished)
        return fail_with("Connection closed inside a TLS record");
    if (end.under_wine && end.last_record_empty)
        return {};
    return fail_with("Connection closed without a TLS close_notify");
}

} // namespace quorl
