/*
 * Answers from environment variables, by handing their reader to the shared proxy rules.
 */
#include "platform/system_proxy.h"

#include "platform/environment.h"
#include "platform/proxy_variables.h"

namespace quorl {

ProxyChoice system_proxy_for(const ProxiedAddress& address) {
    return proxy_from_variables(environment_variable, address);
}

} // namespace quorl
