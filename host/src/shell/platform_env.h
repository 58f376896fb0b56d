// Environment the GTK and WebKit libraries need, set before they start.
#pragma once

namespace vorlane {

void prepare_platform_environment();

// Whether a session bus can be reached without starting one: an address in
// DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR.
bool session_bus_available();

}  // namespace vorlane
