/*
 * Shows a desktop notification by calling Notify on the freedesktop notification service, over a
 * session-bus connection kept by this code, and offers it to the page as "notification_show". The
 * connection sits in a function-local static behind a mutex and is reopened once it has closed.
 * Each call takes its own reference and drops it when the call returns. Failures with the bus, its
 * address or the call all become ServiceError with the kFailure prefix, and a service that is not
 * running gets a clearer message of its own.
 */
#include "services/notifications.h"

#include <gio/gio.h>

#include <mutex>

#include "call/service_family.h"
#include "shell/platform_env.h"

namespace vorlane {
namespace {

constexpr const char* kFailure = "cannot show the notification: ";

// Takes ownership of the error: it is freed after its message is copied, so the caller must not
// use or free it afterwards. Stripping removes the remote D-Bus error name that GLib puts in front
// of the message. A null error gives "unknown error".
std::string take_message(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// One connection of our own, made again when the bus has gone away. It is not
// the library's shared connection, whose loss would end the process.
GDBusConnection* session_connection() {
  static std::mutex mutex;
  static GDBusConnection* connection = nullptr;
  std::lock_guard lock(mutex);
  // A live cached connection is handed out with an extra reference, which the caller drops; the
  // cache keeps its own reference.
  if (connection != nullptr && !g_dbus_connection_is_closed(connection))
    return G_DBUS_CONNECTION(g_object_ref(connection));
  // Releases a closed connection, or does nothing when none is cached, before a new one is made.
  g_clear_object(&connection);
  // Never start a bus of our own (GLib would autolaunch one for the display).
  if (!session_bus_available()) throw ServiceError(std::string(kFailure) + "there is no session bus");
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) throw ServiceError(kFailure + take_message(error));
  // MESSAGE_BUS_CONNECTION makes GLib register with the bus after authenticating as a client, as a
  // bus peer must before it can call a named service.
  connection = g_dbus_connection_new_for_address_sync(address,
                                                      static_cast<GDBusConnectionFlags>(
                                                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr)
    throw ServiceError(std::string(kFailure) + "cannot reach the session bus: " + take_message(error));
  // A lost bus then only marks this connection closed instead of ending the process, and the next
  // call replaces it.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return G_DBUS_CONNECTION(g_object_ref(connection));
}

void show_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  GDBusConnection* connection = session_connection();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  // The Notify arguments in order are the app name, replaces_id 0 (a new notification), an empty
  // icon, the summary, the body, no actions, no hints and an expiry of -1 (the server's default).
  // The call waits at most 10000 ms for the uint32 id, and that reply is discarded.
  GVariant* result =
      g_dbus_connection_call_sync(connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "Notify",
                                  g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                                body.c_str(), &actions, &hints, -1),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // The reference is dropped before the result is examined, so every path below has already
  // released it.
  g_object_unref(connection);
  if (result != nullptr) {
    g_variant_unref(result);
    return;
  }
  // Both errors mean that nothing owns the notification name on the bus. The error is freed here
  // because take_message is not called on this path.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    g_error_free(error);
    throw ServiceError(std::string(kFailure) + "no notification service is running on the session bus");
  }
  throw ServiceError(kFailure + take_message(error));
}

}  // namespace

ServiceFamily notification_family(const HostConfig& config) {
  ServiceTable table;
  table.sync["notification_show"] = [app_name = config.product_name](const ServiceCall& call) {
    const std::string title = arg_string(call, "title");
    show_notification(app_name, title, arg_optional_string(call, "body").value_or(""));
    return Json(nullptr);
  };
  return make_family(RunOn::TaskRuntime, std::move(table));
}

}  // namespace vorlane
