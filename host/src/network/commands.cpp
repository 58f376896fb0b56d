#include "network/commands.h"

namespace vorlane {

// Placeholders until the HTTP client lands.
void invoke_network_fetch(CommandCall call) { call.reply.reject("network_fetch is not available yet"); }

void invoke_network_get_system_proxy_url(CommandReply reply) { reply.resolve(Json::object()); }

}  // namespace vorlane
