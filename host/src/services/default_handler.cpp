/*
 * Opens a path or link with the desktop's default handler once the configured open pattern matches
 * somewhere in the text. Text that has a URI scheme goes to GIO as it is; anything else is made
 * absolute against the current folder and turned into a file URI.
 */
#include "services/default_handler.h"

#include <gio/gio.h>

#include "call/service_family.h"

namespace vorlane {

bool open_allowed(const HostConfig& config, const std::string& target) { return config.open_pattern.search(target); }

void open_with_default_handler(const HostConfig& config, const std::string& target) {
  // The pattern check comes first, so empty text that the pattern does not match is refused by the
  // pattern.
  if (!open_allowed(config, target)) throw ServiceError("not allowed by the open pattern: " + target);
  if (target.empty()) throw ServiceError("cannot open an empty path");
  gchar* uri = nullptr;
  GError* error = nullptr;
  if (g_uri_peek_scheme(target.c_str()) != nullptr) {
    uri = g_strdup(target.c_str());
  } else {
    gchar* absolute = g_canonicalize_filename(target.c_str(), nullptr);
    uri = g_filename_to_uri(absolute, nullptr, &error);
    g_free(absolute);
  }
  if (uri != nullptr && g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_free(uri);
    return;
  }
  g_free(uri);
  // The message comes from the URI conversion or from the launch, whichever failed.
  const std::string reason = error != nullptr ? error->message : "no handler";
  if (error != nullptr) g_error_free(error);
  throw ServiceError("cannot open " + target + ": " + reason);
}

}  // namespace vorlane
