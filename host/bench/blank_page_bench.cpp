// The web engine alone: a window of the program's size with one web view
// showing a blank page, drawn the way the program draws without a GPU (no
// compositing, and no GL or EGL in this process). Runs until it is killed;
// bench/e2e reads its memory beside the program's.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

int main() {
  setenv("GDK_GL", "disable", 1);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  unsetenv("GDK_GL");

  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 920);
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The web process, started by the load, opens an EGL display of its own.
  unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");

  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
