// The system proxy lookup: the proxy environment variables, else the desktop's
// proxy settings, read afresh at every use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

enum class ProxyKind { Http, Https };

struct ProxyEntry {
  ProxyKind kind = ProxyKind::Http;
  std::string authority;                     // host, and ":" port when not the default
  std::optional<std::string> authorization;  // "Basic ..." when the address has a password
};

// Keys compared byte for byte; storing under a present key replaces the entry.
using SystemProxyEntries = std::map<std::string, ProxyEntry>;

std::optional<ProxyEntry> parse_proxy_address(std::string_view address);
std::optional<std::string> proxy_scheme_prefix(std::string_view address);
bool insert_proxy_entry(SystemProxyEntries& table, std::string_view key, std::string_view address);

// Reads one environment variable: its raw bytes, or nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader process_environment();

SystemProxyEntries collect_system_proxies(const std::optional<std::string>& settings_text,
                                          const EnvironmentReader& env);

// The two values of the Internet Settings, each with its kind; data as stored
// (a 32-bit little-endian number, or UTF-16LE text).
struct SettingsValue {
  enum class Kind { Dword, String, ExpandString, MultiString, Other };
  Kind kind = Kind::Other;
  std::string data;
};
struct InternetSettingsValues {
  std::optional<SettingsValue> proxy_enable;
  std::optional<SettingsValue> proxy_server;
};
// Nothing when the settings cannot be opened.
using InternetSettingsSource = std::function<std::optional<InternetSettingsValues>()>;

// The desktop's proxy settings (GSettings org.gnome.system.proxy) in that form.
InternetSettingsSource desktop_proxy_settings();

std::optional<std::string> read_internet_settings_proxy(const InternetSettingsSource& source);

struct SystemProxyContext {
  EnvironmentReader env;
  InternetSettingsSource settings;
};
SystemProxyContext real_system_proxy_context();

SystemProxyEntries read_system_proxies(const SystemProxyContext& context);

// Scheme name to host and port, without credentials.
std::map<std::string, std::string> network_get_system_proxy_url(const SystemProxyContext& context);

// The bypass list of the automatic system proxy.
class NoProxy {
 public:
  static NoProxy from_text(std::string_view text);
  // NO_PROXY when it gives a value (empty included), else no_proxy, else "".
  static NoProxy from_environment(const EnvironmentReader& env);
  bool contains(std::string_view host) const;

 private:
  struct Ip {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
  };
  struct Network {
    Ip address;
    int prefix = 0;
  };
  static std::optional<Ip> parse_ip(std::string_view text);
  std::vector<Network> networks_;
  std::vector<Ip> addresses_;
  std::vector<std::string> domains_;
};

}  // namespace vorlane
