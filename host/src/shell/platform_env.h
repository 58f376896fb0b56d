// Environment the GTK and WebKit libraries need, set before they start.
#pragma once

namespace vorlane {

void prepare_platform_environment();

// Whether a session bus can be reached without starting one: an address in
// DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR.
bool session_bus_available();

// Whether a GPU render node (/dev/dri/renderD*) can be opened. Without one,
// WebKit composites through a software GL rasteriser, which costs a few
// hundred megabytes and draws slower than rendering without compositing.
bool gpu_render_node_available();

}  // namespace vorlane
