#include "services/clipboard.h"

#include <gtk/gtk.h>

#include "call/service_family.h"

namespace vorlane {

ServiceFamily clipboard_family() {
  ServiceTable table;
  table.sync["clipboard_write_text"] = [](const ServiceCall& call) {
    const std::string text = arg_string(call, "text");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Leave it with a clipboard manager, where there is one, for after exit.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return Json(nullptr);
  };
  return make_family(RunOn::MainThread, std::move(table));
}

}  // namespace vorlane
