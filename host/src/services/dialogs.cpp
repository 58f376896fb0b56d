/*
 * Shows GTK message dialogs and a folder chooser for the page, and answers each call from the
 * dialog's response instead of waiting for it. Each dialog is parented to the application's main
 * window when one is found and titled with the product name unless the call gives a title. A heap
 * object keeps the call's reply until the signal handler uses it. Question dialogs answer true or
 * false, plain messages answer null, and the chooser answers the chosen folder or null.
 */
#include "services/dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "call/service_family.h"
#include "services/paths.h"

namespace vorlane {
namespace {

// The application's own window, which dialogs stay above.
GtkWindow* main_window() {
  // Only the list returned by GTK is freed, not the windows in it.
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // The first visible plain top-level that is not a dialog and belongs to no other window is
    // taken. When there is none, dialogs open without a parent.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        !GTK_IS_DIALOG(window) && gtk_window_get_transient_for(window) == nullptr) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "info") return GTK_MESSAGE_INFO;
  // Any kind other than the three listed is refused before a dialog is built.
  throw ServiceError("unknown dialog kind: " + kind);
}

// GTK's own translated label for a standard button.
const char* gtk_label(const char* text) { return g_dgettext("gtk30", text); }

// Carries the call's reply into the signal handlers. It lives on the heap until the signal
// connection is dropped.
struct Pending {
  CommandReply reply;
  bool question;  // replies with true for the first button, false otherwise
};

// Response ids of the buttons. The first is also the default response, which Enter activates.
constexpr int kFirstButton = 1;
constexpr int kSecondButton = 2;

void show_message_dialog(const std::string& product_name, ServiceCall call, bool question, const char* default_first,
                         const char* default_second) {
  const std::string text = arg_string(call, "message");
  const std::string title = arg_optional_string(call, "title").value_or("");
  const GtkMessageType type = message_type(arg_optional_string(call, "kind").value_or("info"));
  std::string first, second;
  if (question) {
    first = arg_optional_string(call, "okLabel").value_or("");
    second = arg_optional_string(call, "cancelLabel").value_or("");
  }

  GtkWindow* parent = main_window();
  // The "%s" format keeps any percent sign in the message from being read as a format directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? product_name.c_str() : title.c_str());
  if (question) {
    // Empty labels from the call fall back to GTK's translated labels, such as "_Yes" and "_No"
    // for dialog_ask.
    gtk_dialog_add_button(GTK_DIALOG(dialog), second.empty() ? gtk_label(default_second) : second.c_str(),
                          kSecondButton);
    gtk_dialog_add_button(GTK_DIALOG(dialog), first.empty() ? gtk_label(default_first) : first.c_str(), kFirstButton);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), gtk_label("_OK"), kFirstButton);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kFirstButton);

  auto* pending = new Pending{call.reply, question};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        if (p->question) {
          // Any response other than the first button, including closing the window, answers false.
          p->reply.resolve(response == kFirstButton);
        } else {
          p->reply.resolve(nullptr);
        }
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      pending,
      +[](gpointer data, GClosure*) {
        // Destroyed without an answer (the window closed): still one reply.
        auto* p = static_cast<Pending*>(data);
        if (p->question) {
          p->reply.resolve(false);
        } else {
          p->reply.resolve(nullptr);
        }
        // This notify runs when the handler is disconnected, at the latest when the dialog is
        // finalized, and it is the only place where the Pending is freed.
        delete p;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

bool is_folder(const std::string& path) {
  struct stat st = {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void show_folder_chooser(const std::string& product_name, ServiceCall call) {
  const std::string default_path = arg_optional_string(call, "defaultPath").value_or("");
  const std::string title = arg_optional_string(call, "title").value_or("");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? product_name.c_str() : title.c_str(), main_window(),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Start in the default folder, or the nearest folder above it that exists.
  std::string start = default_path;
  // Walks up the path until it reaches an existing folder. For "/home/u/new/deeper" where only
  // "/home/u" exists, the chooser opens in "/home/u". The walk ends with no start folder when the
  // parent equals the path or is ".".
  while (!start.empty() && !is_folder(start)) {
    const std::string up = path_dirname(start);
    start = up == start || up == "." ? std::string() : up;
  }
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());

  // A heap copy of the reply outlives this call. The response handler frees it and also drops the
  // reference that gtk_file_chooser_native_new returned.
  auto* reply = new CommandReply(call.reply);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                     auto* r = static_cast<CommandReply*>(data);
                     Json chosen = nullptr;
                     // Cancel, and an accepted choice with no local file name, both answer null.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))) {
                         chosen = folder;
                         g_free(folder);
                       }
                     }
                     r->resolve(std::move(chosen));
                     delete r;
                     g_object_unref(self);
                   }),
                   reply);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

ServiceFamily dialog_family(const HostConfig& config) {
  // The product name is copied into each lambda, so the table does not depend on config after this
  // returns.
  const std::string name = config.product_name;
  ServiceTable table;
  // The three message services differ only in whether they ask a question and in their default
  // button labels.
  table.async["dialog_message"] = [name](ServiceCall call) {
    show_message_dialog(name, std::move(call), false, nullptr, nullptr);
  };
  table.async["dialog_ask"] = [name](ServiceCall call) {
    show_message_dialog(name, std::move(call), true, "_Yes", "_No");
  };
  table.async["dialog_confirm"] = [name](ServiceCall call) {
    show_message_dialog(name, std::move(call), true, "_OK", "_Cancel");
  };
  table.async["dialog_open"] = [name](ServiceCall call) { show_folder_chooser(name, std::move(call)); };
  return make_family(RunOn::MainThread, std::move(table));
}

}  // namespace vorlane
