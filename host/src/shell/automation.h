// WebDriver automation of the web view: compiled in only for test builds.
#pragma once

#include <webkit2/webkit2.h>

namespace vorlane {

// Whether this build lets a WebDriver session drive the web view.
gboolean automation_enabled();
// Allows automation on the context and answers the session's request for a
// web view; does nothing in a release build.
void enable_automation(WebKitWebContext* context);
void set_automation_view(WebKitWebView* view);

}  // namespace vorlane
