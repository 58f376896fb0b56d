#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "main/assets.h"
#include "shell/automation.h"
#include "shell/page_scripts.h"
#include "shell/child_table.h"
#include "shell/folders.h"
#include "shell/platform_env.h"
#include "shell/relay_script.h"

namespace vorlane {
namespace {

struct Shell {
  HostConfig config;
  ServiceRegistry services;
  std::shared_ptr<PageBridge> bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

bool is_app_uri(const char* uri) {
  const std::string text = uri == nullptr ? "" : uri;
  const std::string origin = kAppOrigin;
  return text.rfind(origin + "/", 0) == 0 || text == origin;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<const Shell*>(data);
  AssetResult result =
      answer_asset_request(shell->config.assets, webkit_uri_scheme_request_get_uri(request), kAppOrigin, std::cerr);
  if (!result.response) {
    GError* error = g_error_new_literal(g_quark_from_static_string("vorlane-assets"), 404, result.error.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  AssetResponse& response = *result.response;
  const std::optional<std::string>& policy = shell->config.content_security_policy;
  if (policy && response.content_type == "text/html") response.headers.emplace_back("Content-Security-Policy", *policy);
  const gsize size = response.content.size();
  auto* bytes = new std::vector<std::uint8_t>(std::move(response.content));
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(size), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "vorlane-bytes", bytes,
                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
}

// Only documents of the application origin load, in the top frame and in
// sub-frames alike; about:blank and srcdoc frames share the page's origin.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string text = uri == nullptr ? "" : uri;
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                       (is_app_uri(uri) || text == "about:blank" || text == "about:srcdoc");
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!is_app_uri(webkit_web_view_get_uri(shell->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  shell->bridge->on_page_message(text);
  g_free(text);
}

// WebKit's limits start at 3 GB, past which its caches and collector are only
// asked to give memory back; the program's page is far smaller. Above a third
// of the limit a process drops what it can rebuild (decoded images, caches,
// garbage), above half it does so at once; no process is ever killed for it.
constexpr unsigned kWebProcessLimitMb = 384;
constexpr unsigned kNetworkProcessLimitMb = 128;
constexpr double kPressurePollSeconds = 10;

WebKitMemoryPressureSettings* memory_pressure(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPressurePollSeconds);
  return settings;
}

WebKitWebView* create_web_view(Shell& shell, bool software) {
  WebKitMemoryPressureSettings* network_pressure = memory_pressure(kNetworkProcessLimitMb);
  webkit_website_data_manager_set_memory_pressure_settings(network_pressure);  // before the network process starts
  webkit_memory_pressure_settings_free(network_pressure);
  const std::string data_dir = local_app_data_dir() + "/" + shell.config.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", data_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure = memory_pressure(kWebProcessLimitMb);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // The web process's extension (web-process/ beside the executable) keeps
  // freed memory a few seconds before giving it back.
  if (const std::optional<std::string> dir = executable_dir()) {
    webkit_web_context_set_web_extensions_directory(context, (*dir + "/web-process").c_str());
  }
  // One application page and no browsing: a smaller memory cache and back-forward
  // cache than a browser's, the disk cache kept for the thumbnails.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  enable_automation(context, shell.config);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message), &shell);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kBridgeHandler, kBridgeWorld);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  add_page_scripts(content, shell.config);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation_enabled(), nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (shell.config.window.user_agent) webkit_settings_set_user_agent(settings, shell.config.window.user_agent->c_str());
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // No window is ever opened from the page.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  return view;
}

// The size hints that the window entry asks for; a limit applies only when
// both of its sides are given.
void set_size_limits(GtkWindow* window, const WindowEntry& entry) {
  GdkGeometry hints{};
  int mask = 0;
  if (entry.min_width && entry.min_height) {
    hints.min_width = static_cast<int>(*entry.min_width);
    hints.min_height = static_cast<int>(*entry.min_height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (entry.max_width && entry.max_height) {
    hints.max_width = static_cast<int>(*entry.max_width);
    hints.max_height = static_cast<int>(*entry.max_height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// The frame's maximise and minimise buttons, which the window manager is
// asked to leave out once the window exists.
void set_frame_functions(GtkWidget* window, const WindowEntry& entry) {
  int removed = 0;
  if (!entry.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!entry.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (removed == 0) return;
  // With GDK_FUNC_ALL set, the other bits name the functions taken away.
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer functions) {
                     gdk_window_set_functions(gtk_widget_get_window(widget),
                                              static_cast<GdkWMFunction>(GPOINTER_TO_INT(functions)));
                   }),
                   GINT_TO_POINTER(GDK_FUNC_ALL | removed));
}

GtkWidget* create_window(Shell& shell) {
  const WindowEntry& entry = shell.config.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(entry.width), static_cast<int>(entry.height));
  gtk_window_set_resizable(GTK_WINDOW(window), entry.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), entry.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), entry.closable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), entry.focus);
  gtk_window_set_keep_above(GTK_WINDOW(window), entry.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), entry.skip_taskbar);
  set_size_limits(GTK_WINDOW(window), entry);
  set_frame_functions(window, entry);
  // Without a position or centring, the window manager places the window.
  if (entry.x && entry.y) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(*entry.x), static_cast<int>(*entry.y));
  } else if (entry.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (entry.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (entry.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (entry.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *entry.theme == Theme::Dark, nullptr);
  }
  const int size = shell.config.window_icon_size;
  if (size > 0 && shell.config.window_icon_rgba.size() == static_cast<std::size_t>(size * size * 4)) {
    auto* pixels = new std::vector<std::uint8_t>(shell.config.window_icon_rgba);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
        [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  return window;
}

}  // namespace

std::string run_app(AppBuilder builder, HostConfig config) {
  // Without a GPU the window shows the page without GL. GTK's GLX probe and
  // the EGL display WebKit opens in the host would each load Mesa's software
  // rasteriser and LLVM for nothing (some 18 MB); GTK is told not to use GL
  // and libglvnd finds no EGL vendor in the host. The web process opens an
  // EGL display of its own, so the variables hold only while the host starts.
  const bool software = !gpu_render_node_available();
  std::optional<ScopedVariable> no_gl;
  if (software) no_gl.emplace("GDK_GL", "disable");
  // The window names the program the same way whatever name started it, so
  // that the desktop matches it to its menu entry: the application id (the
  // X11 instance name and the Wayland app id) and the product's X11 class.
  g_set_prgname(config.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
  gdk_set_program_class(config.product_name.c_str());  // after GTK's start-up, which sets it from the id
  no_gl.reset();

  // The shell lives for the process.
  auto* shell = new Shell{std::move(config), std::move(builder.services), nullptr, nullptr, nullptr};
  shell->bridge =
      std::make_shared<PageBridge>(shell->config.window.label, std::move(builder.command_handler), shell->services);

  std::optional<ScopedVariable> no_egl;
  if (software) no_egl.emplace("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  shell->view = create_web_view(*shell, software);
  no_egl.reset();
  if (shell->view == nullptr) return "cannot create the web view";
  shell->window = create_window(*shell);
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
  shell->bridge->attach(shell->view);
  set_automation_view(shell->view);

  g_signal_connect(shell->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<Shell*>(data)->window);
                   }),
                   shell);
  g_signal_connect(shell->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     s->bridge->detach();
                     s->view = nullptr;
                     gtk_main_quit();
                   }),
                   shell);

  const std::string start = std::string(kAppOrigin) + "/" + shell->config.window.url;
  webkit_web_view_load_uri(shell->view, start.c_str());
  if (shell->config.window.visible) gtk_widget_show_all(shell->window);

  gtk_main();

  ChildTable::instance().terminate_all();
  std::fflush(nullptr);
  std::_Exit(0);  // tasks still running end with the process, without a reply
}

}  // namespace vorlane
