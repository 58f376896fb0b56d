#include "shell/automation.h"

namespace vorlane {

#ifdef VORLANE_AUTOMATION

namespace {
WebKitWebView* automation_view = nullptr;
}

gboolean automation_enabled() { return TRUE; }

void enable_automation(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "vorlane");
                     webkit_application_info_set_version(info, 2, 2, 2);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                        return automation_view;
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}

void set_automation_view(WebKitWebView* view) { automation_view = view; }

#else

gboolean automation_enabled() { return FALSE; }
void enable_automation(WebKitWebContext*) {}
void set_automation_view(WebKitWebView*) {}

#endif

}  // namespace vorlane
