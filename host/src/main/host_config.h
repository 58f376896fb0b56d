// The built-in configuration: everything the shell needs, compiled in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/assets.h"

namespace vorlane {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

// Parses a semantic version ("2.2.2", "1.0.0-rc.1+build.5"); throws
// std::invalid_argument with the reason when it does not parse.
SemVer parse_semver(const std::string& text);

// A regular expression in POSIX extended syntax, without back-references.
// glibc matches such a pattern without backtracking, in one pass over the
// text, so a text of any length is answered on the same small stack.
class Pattern {
 public:
  Pattern() = default;
  // Throws std::invalid_argument with the reason when it does not compile.
  explicit Pattern(const std::string& text);
  // Whether it matches somewhere in `text`; a default one matches nothing.
  bool search(std::string_view text) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

enum class Theme { Light, Dark };

// The one window. Each field is read when the window is made; a flag whose
// value is GTK's own default changes nothing.
struct WindowEntry {
  std::string label, url, title;
  double width = 0, height = 0;
  std::optional<double> x, y, min_width, min_height, max_width, max_height;
  bool center = false, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
  std::optional<Theme> theme;             // none: the desktop's setting
  std::optional<std::string> user_agent;  // none: the web view's own
};

struct ShellScopeEntry {
  std::string name;
  std::string program;  // empty for a side program
  bool side_program = false;
};

struct HostConfig {
  std::string product_name;  // the title of dialogs and the sender of notifications
  SemVer version;
  std::string identifier;  // names the per-user folders
  std::string app_id;      // the desktop's name of the program: its desktop entry and the window's application id
  WindowEntry window;
  std::vector<std::uint8_t> window_icon_rgba;  // 32 x 32, 8-bit RGBA
  int window_icon_size = 0;
  std::vector<std::string> external_binaries;
  std::vector<ShellScopeEntry> shell_scope;  // in the order filled; every entry takes any arguments
  Pattern open_pattern;
  // Globs of the paths the file-system family may reach ("*" within a
  // component, "**" across components); a ".." component is refused anyway.
  std::vector<std::string> file_scope;
  // The Content-Security-Policy of the pages served; none sends no policy.
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;  // Object.prototype frozen in the page before its scripts run
  AssetTable assets{{}};

  const ShellScopeEntry* find_scope(const std::string& name) const;
};

// Builds the configuration; throws std::runtime_error carrying the parser's
// error when a built-in value does not parse.
HostConfig build_host_config();

}  // namespace vorlane
