/*
 * Finds the user's home, config, data, download, runtime and temp folders, and the running
 * executable's folder. It reads environment variables, the password database, user-dirs.dirs and
 * /proc, and reads them again on every call. The XDG getters fall back to a path under home_dir,
 * which falls back to the password entry and then to "/".
 */
#include "shell/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vorlane {
namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Absolute XDG variables only; a relative one is ignored, as the rules say.
std::string xdg_dir(const char* variable, const char* fallback_under_home) {
  const std::string value = env_or_empty(variable);
  if (!value.empty() && value.front() == '/') return value;
  return home_dir() + "/" + fallback_under_home;
}

}  // namespace

std::string home_dir() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  // Reached only when HOME is unset or empty. pw_dir is turned into a std::string before
  // returning.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

std::string roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::string local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::string download_dir() {
  // user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
  std::ifstream dirs(roaming_app_data_dir() + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // Only lines that start with the key exactly and end in a quote count, and the first usable
    // line wins. For XDG_DOWNLOAD_DIR="/data/dl/" the value is /data/dl/.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // "$HOME/Dl" becomes home_dir() + "/Dl". A value that is relative and has no $HOME prefix
    // sends the loop on to the next line.
    if (value.rfind("$HOME", 0) == 0) {
      value = home_dir() + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return home_dir() + "/Downloads";
}

std::optional<std::string> runtime_dir() {
  const std::string value = env_or_empty("XDG_RUNTIME_DIR");
  if (value.empty() || value.front() != '/') return std::nullopt;
  return value;
}

std::string temp_dir() {
  const std::string value = env_or_empty("TMPDIR");
  return !value.empty() && value.front() == '/' ? value : "/tmp";
}

std::optional<std::string> executable_dir() {
  std::error_code ec;
  // On failure this sets ec instead of throwing.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path().string();
}

}  // namespace vorlane
