// The desktop window shell: one GTK window with its WebKit web view.
#pragma once

#include <string>

#include "main/host_config.h"
#include "shell/bridge.h"

namespace vorlane {

struct AppBuilder {
  // The handler of command calls; the default rejects every command.
  CommandHandler command_handler = [](CommandCall call) { call.reply.reject("no command handler"); };
  // The host services the page may reach; none by default.
  ServiceRegistry services;
};

// Builds the window and runs the event loop. When the window has closed, the
// children are ended and the process exits with code 0; the function returns
// only when the application cannot be built, with the reason.
std::string run_app(AppBuilder builder, HostConfig config);

}  // namespace vorlane
