/*
 * Holds the compiled-in configuration and the three parsers it needs: a semantic-version reader
 * built on a numeric-field check and a dot-separated identifier check, and a POSIX
 * regular-expression wrapper that refuses back-references and matches over an explicit byte range.
 * build_host_config fills every fixed field first, then runs the three parsers, turning a parser's
 * exception into a std::runtime_error that names the failing value.
 */
#include "main/host_config.h"

#include <regex.h>

#include <charconv>
#include <limits>
#include <stdexcept>

#include "bundle.h"
#include "main/embedded_icon.h"
#include "main/server_address.h"

namespace vorlane {
namespace {

// Accepts only a plain decimal run: "0" passes, "01" is refused for its leading zero, and a sign,
// a trailing letter or a value past the 64-bit range makes from_chars fail or stop short, which
// throws.
std::uint64_t parse_number(const std::string& text, const std::string& part) {
  if (text.empty()) throw std::invalid_argument("empty " + part + " version number");
  if (text.size() > 1 && text[0] == '0') throw std::invalid_argument("leading zero in " + part + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("invalid " + part + " version number: " + text);
  }
  return value;
}

// Each dot-separated identifier must be non-empty ASCII letters, digits or hyphens, so "a..b" and
// a trailing dot fail. With numeric_rule, an all-digit identifier may not start with zero: "rc.01"
// fails while "rc.0" and "0a" pass.
bool valid_identifiers(const std::string& text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string id = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// regfree runs only when ready is set, which happens just after regcomp returns zero.
struct Pattern::Compiled {
  regex_t regex;
  bool ready = false;
  ~Compiled() {
    if (ready) regfree(&regex);
  }
};

Pattern::Pattern(const std::string& text) {
  // A back-reference would make the matcher backtrack.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] >= '1' && text[i + 1] <= '9') throw std::invalid_argument("back-references are not supported");
    // Steps over the escaped character, so a doubled backslash followed by a digit is a literal
    // backslash and a digit, not a back-reference.
    ++i;
  }
  auto compiled = std::make_shared<Compiled>();
  const int rc = regcomp(&compiled->regex, text.c_str(), REG_EXTENDED | REG_NOSUB);
  if (rc != 0) {
    char reason[256];
    regerror(rc, &compiled->regex, reason, sizeof reason);
    throw std::invalid_argument(reason);
  }
  compiled->ready = true;
  compiled_ = std::move(compiled);
}

bool Pattern::search(std::string_view text) const {
  // Past what the matcher's offsets reach, nothing is allowed.
  if (!compiled_ || text.size() > static_cast<std::size_t>(std::numeric_limits<regoff_t>::max())) return false;
  // The whole text, NUL bytes included.
  regmatch_t range[1];
  // REG_STARTEND makes regexec take the bounds from this range instead of a terminator, so a
  // string_view that is not NUL-terminated can be passed.
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(text.size());
  return regexec(&compiled_->regex, text.data(), 1, range, REG_STARTEND) == 0;
}

SemVer parse_semver(const std::string& text) {
  SemVer v;
  std::string core = text;
  // Build metadata is split off first, at the first '+', so a '-' inside it, as in "1.0.0+a-b",
  // stays metadata; the pre-release is whatever follows the first '-' of the rest.
  if (const std::size_t plus = core.find('+'); plus != std::string::npos) {
    v.build = core.substr(plus + 1);
    core.resize(plus);
    if (!valid_identifiers(v.build, false)) throw std::invalid_argument("invalid build metadata: " + v.build);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string::npos) {
    v.pre_release = core.substr(dash + 1);
    core.resize(dash);
    if (!valid_identifiers(v.pre_release, true)) {
      throw std::invalid_argument("invalid pre-release: " + v.pre_release);
    }
  }
  const std::size_t d1 = core.find('.');
  const std::size_t d2 = d1 == std::string::npos ? std::string::npos : core.find('.', d1 + 1);
  if (d1 == std::string::npos || d2 == std::string::npos || core.find('.', d2 + 1) != std::string::npos) {
    throw std::invalid_argument("expected major.minor.patch: " + text);
  }
  v.major = parse_number(core.substr(0, d1), "major");
  v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  v.patch = parse_number(core.substr(d2 + 1), "patch");
  return v;
}

// Exact-name linear search; the first matching entry wins, and nullptr means the name is not in
// the scope.
const ShellScopeEntry* HostConfig::find_scope(const std::string& name) const {
  for (const ShellScopeEntry& entry : shell_scope) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

HostConfig build_host_config() {
  HostConfig c;
  c.product_name = "Vorlane";
  c.identifier = bundle::kIdentifier;
  c.app_id = bundle::kAppId;

  c.window.label = "main";
  c.window.url = "index.html";
  c.window.title = "Vorlane";
  c.window.width = 1280;
  c.window.height = 920;
  c.window.min_width = 800;
  c.window.min_height = 600;

  c.window_icon_rgba = window_icon_rgba();
  c.window_icon_size = 32;

  c.external_binaries = {"binaries/aria2c"};
  c.shell_scope = {
      {"explorer", "explorer", false},
      {"binaries/aria2c", "", true},
  };
  c.file_scope = {"**"};
  c.assets = embedded_assets();

  // The three values that are parsed, in this order. The development
  // server's address is a build setting that nothing reads after this check.
  try {
    check_server_address("http://127.0.0.1:1420/");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("invalid development server address: ") + e.what());
  }
  try {
    c.version = parse_semver(bundle::kVersion);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("invalid version: ") + e.what());
  }
  try {
    c.open_pattern = Pattern(".*");
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("invalid open pattern: ") + e.what());
  }
  return c;
}

}  // namespace vorlane
