// Native dialogs. They run on the main thread as GTK requires; a dialog
// replies from its response, so the main loop keeps serving the page while
// it is open.
#pragma once

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

ServiceFamily dialog_family(const HostConfig& config);

}  // namespace vorlane
