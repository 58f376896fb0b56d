#include "shell/platform_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vorlane {

bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void prepare_platform_environment() {
  // Without a session bus GSettings would try dconf and flood the log.
  if (std::getenv("GSETTINGS_BACKEND") == nullptr && !session_bus_available()) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
  }
}

}  // namespace vorlane
