/*
 * Routes a service call to its family's handler: main-thread families run inline in dispatch, the
 * rest as a spawned task.
 */
#include "call/service_registry.h"

#include "call/task_runtime.h"

namespace vorlane {

// Adding a family name again replaces the earlier handler.
void ServiceRegistry::add(const std::string& family, ServiceFamily handler) { families_[family] = std::move(handler); }

void ServiceRegistry::dispatch(ServiceCall call) const {
  const auto it = families_.find(call.family);
  if (it == families_.end()) {
    call.reply.reject("host service " + call.family + "." + call.service + " is not available");
    return;
  }
  const ServiceFamily& family = it->second;
  if (family.run_on == RunOn::MainThread) {
    family.handle(std::move(call));
    return;
  }
  auto box = std::make_shared<ServiceCall>(std::move(call));
  // The handler is copied into the task.
  spawn_task([handle = family.handle, box] { handle(std::move(*box)); });
}

}  // namespace vorlane
