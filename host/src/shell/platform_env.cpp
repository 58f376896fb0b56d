/*
 * Probes for a session bus and a GPU render node and sets environment variables before GTK and
 * WebKit start. prepare_platform_environment picks the in-memory GSettings backend only when none
 * is set and no bus is found. ScopedVariable sets a variable for one scope, then restores the
 * earlier value or unsets it.
 */
#include "shell/platform_env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vorlane {

bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty address counts without checking that the bus answers.
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st = {};
  // Only a socket counts; a plain file named bus there gives false.
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool gpu_render_node_available() {
  DIR* dir = ::opendir("/dev/dri");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // access checks read and write for the real user, and the first usable renderD node ends the
    // scan.
    if (name.rfind("renderD", 0) == 0 && ::access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
  // The old value is copied now, because setenv below may invalidate the pointer.
  if (const char* before = std::getenv(name)) before_ = before;
  ::setenv(name, value, 1);
}

ScopedVariable::~ScopedVariable() {
  if (before_) {
    ::setenv(name_.c_str(), before_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void prepare_platform_environment() {
  // Without a session bus GSettings would try dconf and flood the log.
  if (std::getenv("GSETTINGS_BACKEND") == nullptr && !session_bus_available()) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
  }
}

}  // namespace vorlane
