#include "shell/services.h"

namespace vorlane {

void register_host_services(ServiceRegistry& /*registry*/, const HostConfig& /*config*/) {}

}  // namespace vorlane
