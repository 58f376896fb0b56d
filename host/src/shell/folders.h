// The user's folders on Linux, after the XDG base-directory rules.
#pragma once

#include <optional>
#include <string>

namespace vorlane {

std::string home_dir();
std::string roaming_app_data_dir();  // $XDG_CONFIG_HOME, else ~/.config
std::string local_app_data_dir();    // $XDG_DATA_HOME, else ~/.local/share
std::string download_dir();          // XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads
// $XDG_RUNTIME_DIR; nothing when it is unset or relative (it has no fallback).
std::optional<std::string> runtime_dir();
std::string temp_dir();  // $TMPDIR, else /tmp
// The folder of the running executable; nothing when it cannot be found.
std::optional<std::string> executable_dir();

}  // namespace vorlane
