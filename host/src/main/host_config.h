// The built-in configuration: everything the shell needs, compiled in.
#pragma once

#include <cstdint>
#include <map>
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

struct WindowEntry {
  std::string label, url, title;
  double width = 0, height = 0;
  std::optional<double> x, y, min_width, min_height, max_width, max_height;
  bool center = false, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, file_drop = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false;
  bool content_protected = false, skip_taskbar = false;
  std::optional<std::string> theme, user_agent, browser_arguments;
};

struct ShellScopeEntry {
  std::string name;
  std::string program;  // empty for a side program
  bool any_arguments = false;
  bool side_program = false;
};

struct HostConfig {
  std::string product_name;
  std::string version_text;
  SemVer version;
  std::string identifier;
  WindowEntry window;
  std::vector<std::uint8_t> window_icon_rgba;  // 32 x 32, 8-bit RGBA
  int window_icon_size = 0;
  std::vector<std::string> external_binaries;
  std::vector<ShellScopeEntry> shell_scope;  // in the order filled
  std::string open_pattern_text;
  Pattern open_pattern;
  std::vector<std::string> file_scope, asset_protocol_scope, http_scope;
  std::optional<std::string> content_security_policy;
  std::vector<std::string> script_hashes;
  bool freeze_prototype = false;
  std::vector<std::string> remote_bridge_access;
  bool global_page_api = false;
  std::string dev_server_url;
  std::string build_output_dir;
  std::vector<std::string> bundle_icons;
  std::string author, description;
  AssetTable assets{{}};

  const ShellScopeEntry* find_scope(const std::string& name) const;
};

// Builds the configuration; throws std::runtime_error carrying the parser's
// error when a built-in value does not parse.
HostConfig build_host_config();

}  // namespace vorlane
