/*
 * Fills the registry with the host-service families under the names the page calls, building each
 * one from the configuration. shell_family puts starting and killing child programs and opening
 * with the default handler under "shell". The "os" family is built inline and gives one constant
 * answer.
 */
#include "services/register.h"

#include <memory>

#include "call/service_family.h"
#include "services/children.h"
#include "services/clipboard.h"
#include "services/default_handler.h"
#include "services/dialogs.h"
#include "services/files.h"
#include "services/notifications.h"
#include "services/paths.h"
#include "services/protect.h"

namespace vorlane {
namespace {

// Child programs and the default handler, under the one family name.
ServiceFamily shell_family(const HostConfig& host_config) {
  // The scopes are read at every call; the family keeps its own copy.
  auto config = std::make_shared<const HostConfig>(host_config);
  ServiceTable table;
  // shell_execute is async: start_child receives the call and answers through its reply.
  table.async["shell_execute"] = [config](ServiceCall call) { start_child(*config, std::move(call)); };
  table.sync["shell_kill_child"] = [](const ServiceCall& call) {
    kill_child(arg_int(call, "childId"));
    return Json(nullptr);
  };
  table.sync["shell_open"] = [config](const ServiceCall& call) {
    open_with_default_handler(*config, arg_string(call, "path"));
    return Json(nullptr);
  };
  return make_family(RunOn::TaskRuntime, std::move(table));
}

}  // namespace

void register_host_services(ServiceRegistry& registry, const HostConfig& config) {
  registry.add("path", path_family(config));
  registry.add("fs", fs_family(config));
  registry.add("dialog", dialog_family(config));
  registry.add("clipboard", clipboard_family());
  registry.add("shell", shell_family(config));
  ServiceTable os;
  os.sync["os_type"] = [](const ServiceCall&) { return Json("Linux"); };
  // os_type always answers "Linux".
  registry.add("os", make_family(RunOn::TaskRuntime, std::move(os)));
  registry.add("notification", notification_family(config));
  registry.add("data", data_family(config));
}

}  // namespace vorlane
