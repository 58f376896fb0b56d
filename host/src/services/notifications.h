// Desktop notifications through the freedesktop notification service on the
// session bus.
#pragma once

#include "main/host_config.h"
#include "shell/services.h"

namespace vorlane {

ServiceFamily notification_family(const HostConfig& config);

}  // namespace vorlane
