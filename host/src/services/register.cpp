#include "services/children.h"
#include "services/dialogs.h"
#include "services/files.h"
#include "services/notifications.h"
#include "services/paths.h"
#include "services/protect.h"
#include "services/service_args.h"
#include "shell/services.h"

namespace vorlane {

void register_host_services(ServiceRegistry& registry, const HostConfig& config) {
  registry.add("path", path_family(config));
  registry.add("fs", fs_family());
  registry.add("dialog", dialog_family(config));
  registry.add("clipboard", clipboard_family());
  registry.add("shell", shell_family(config));
  ServiceTable os;
  os.sync["os_type"] = [](const ServiceCall&) { return Json("Linux"); };
  registry.add("os", make_family(RunOn::TaskRuntime, std::move(os)));
  registry.add("notification", notification_family(config));
  registry.add("data", data_family(config));
}

}  // namespace vorlane
