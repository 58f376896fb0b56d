// Texts protected for the current user: authenticated encryption with a
// random key of the user's own, kept in a file only the user can read.
#pragma once

#include <string>

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

inline constexpr const char* kProtectedPrefix = "vorlane-protected:v1:";
inline constexpr const char* kUnprotectRefusal =
    "the text cannot be restored: it was protected with another key, is damaged or is not a protected text";

// The key file lives at `key_path`; protect creates it (mode 0600) on first
// use, unprotect never does. Both throw ServiceError.
std::string protect_text(const std::string& text, const std::string& key_path);
std::string unprotect_text(const std::string& form, const std::string& key_path);

// The key file of the user: the local application-data folder + identifier.
std::string protection_key_path(const std::string& identifier);

ServiceFamily data_family(const HostConfig& config);

}  // namespace vorlane
