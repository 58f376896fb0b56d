/*
 * In builds with VORLANE_AUTOMATION, this allows WebDriver automation on the web context and, when
 * a session starts, names the application by its identifier and version. It then answers the
 * session's request for a web view with the shell's one existing view rather than a new one.
 * Otherwise the three functions do nothing and report automation as off. set_automation_view has
 * to run once the view exists; until then a session's request gets null.
 */
#include "shell/automation.h"

#include <string>

namespace vorlane {

#ifdef VORLANE_AUTOMATION

namespace {

// The view handed to every session; stays null until set_automation_view stores one.
WebKitWebView* automation_view = nullptr;

struct ApplicationName {
  std::string name;
  SemVer version;
};

}  // namespace

gboolean automation_enabled() { return TRUE; }

void enable_automation(WebKitWebContext* context, const HostConfig& config) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* application = new ApplicationName{config.identifier, config.version};  // lives for the process
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     const auto* app = static_cast<const ApplicationName*>(data);
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, app->name.c_str());
                     webkit_application_info_set_version(info, static_cast<guint64>(app->version.major),
                                                         static_cast<guint64>(app->version.minor),
                                                         static_cast<guint64>(app->version.patch));
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // Each session is given the same stored view, so no new view or window is
                     // created for it.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                        return automation_view;
                                      }),
                                      nullptr);
                   }),
                   application);
}

void set_automation_view(WebKitWebView* view) { automation_view = view; }

#else

gboolean automation_enabled() { return FALSE; }
void enable_automation(WebKitWebContext*, const HostConfig&) {}
void set_automation_view(WebKitWebView*) {}

#endif

}  // namespace vorlane
