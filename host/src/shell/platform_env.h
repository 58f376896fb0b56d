// Environment the GTK and WebKit libraries need, set before they start.
#pragma once

#include <optional>
#include <string>

namespace vorlane {

void prepare_platform_environment();

// Whether a session bus can be reached without starting one: an address in
// DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR.
bool session_bus_available();

// Whether a GPU render node (/dev/dri/renderD*) can be opened. Without one,
// WebKit composites through a software GL rasteriser, which costs a few
// hundred megabytes and draws slower than rendering without compositing.
bool gpu_render_node_available();

// Sets an environment variable for as long as it lives, then puts back the
// value that was there before, or none.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace vorlane
