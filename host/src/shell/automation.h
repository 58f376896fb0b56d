// WebDriver automation of the web view: compiled in only for test builds.
#pragma once

#include <webkit2/webkit2.h>

#include "main/host_config.h"

namespace vorlane {

// Whether this build lets a WebDriver session drive the web view.
gboolean automation_enabled();
// Allows automation on the context and answers the session's request for a
// web view, naming the application by its identifier and version; does
// nothing in a release build.
void enable_automation(WebKitWebContext* context, const HostConfig& config);
void set_automation_view(WebKitWebView* view);

}  // namespace vorlane
