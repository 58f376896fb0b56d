// The task bodies of the two network commands.
#pragma once

#include "call/command.h"

namespace vorlane {

void invoke_network_fetch(CommandCall call);
void invoke_network_get_system_proxy_url(CommandReply reply);

}  // namespace vorlane
