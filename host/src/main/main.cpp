// Vorlane's native host: builds the configuration, installs the command
// router and the host services and hands them to the window shell. No
// argument is read.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "main/allocator.h"
#include "main/host_config.h"
#include "main/router.h"
#include "services/register.h"
#include "shell/app.h"
#include "shell/platform_env.h"

namespace {

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "error while running application: %s\n", what);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int main() {
  vorlane::tune_allocator();
  vorlane::prepare_platform_environment();
  vorlane::AppBuilder builder;
  builder.command_handler = vorlane::command_router;
  vorlane::HostConfig config;
  try {
    config = vorlane::build_host_config();
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  vorlane::register_host_services(builder.services, config);
  const std::string error = vorlane::run_app(std::move(builder), std::move(config));
  fatal(error.c_str());
}
