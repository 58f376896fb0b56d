// Desktop notifications through the freedesktop notification service on the
// session bus.
#pragma once

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

ServiceFamily notification_family(const HostConfig& config);

}  // namespace vorlane
