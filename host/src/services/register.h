// Every host-service family the page may reach.
#pragma once

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

// Fills the registry with the families, reading the configuration's values.
void register_host_services(ServiceRegistry& registry, const HostConfig& config);

}  // namespace vorlane
