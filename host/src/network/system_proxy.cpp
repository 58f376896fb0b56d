/*
 * Finds the proxies to use, first from the proxy environment variables and, only when none of them
 * gives an entry, from the desktop's proxy settings, and decides which hosts bypass them.
 * desktop_proxy_settings packs the GSettings values into a 32-bit flag and UTF-16LE text;
 * read_internet_settings_proxy unpacks them into one text, and collect_system_proxies splits that
 * text into entries. Every address goes through parse_proxy_address, which keeps only http and
 * https proxies and turns a user name and password into a Basic authorization. NoProxy splits a
 * comma list into exact addresses, CIDR networks and domain names, and contains checks a host
 * against them.
 */
#include "network/system_proxy.h"

#include <gio/gio.h>

#include <cstdlib>

#include "text/ascii.h"
#include "text/base64.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "url/url.h"

namespace vorlane {
namespace {

bool has_host(const url::Url& u) { return u.host && u.host->kind != url::HostKind::Empty; }

// A host with an optional port, as an HTTP authority may hold it.
bool is_http_authority(std::string_view s) {
  // An empty text is refused, and so is any byte outside ASCII letters, digits and the listed
  // punctuation, such as a space, "/", "@" or a non-ASCII byte.
  if (s.empty()) return false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=:[]%").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Writes each code unit low byte first; an invalid sequence becomes U+FFFD. Example: U+1F600 gives
// 0xF600 after subtracting 0x10000, so the high surrogate is 0xD800 + 0x3D = 0xD83D and the low
// one is 0xDC00 + 0x200 = 0xDE00, written as the bytes 3D D8 00 DE.
std::string utf16le_data(std::string_view utf8) {
  std::string out;
  const auto push = [&](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Sequence sequence = read_utf8(utf8, i);
    const char32_t cp = sequence.valid ? sequence.code_point : 0xFFFD;
    i += sequence.length;
    if (cp >= 0x10000) {
      push(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      push(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      push(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

std::optional<ProxyEntry> parse_proxy_address(std::string_view address) {
  auto parsed = url::parse(address);
  const bool retry = parsed ? !has_host(*parsed.url) : parsed.error == url::ParseError::MissingScheme;
  if (retry) {
    parsed = url::parse("http://" + std::string(address));
    if (!parsed || !has_host(*parsed.url)) return std::nullopt;
  } else if (!parsed) {
    return std::nullopt;
  }
  const url::Url& u = *parsed.url;
  ProxyEntry entry;
  // Every scheme other than http and https, such as socks5, yields nothing.
  if (u.scheme == "http") entry.kind = ProxyKind::Http;
  else if (u.scheme == "https") entry.kind = ProxyKind::Https;
  else return std::nullopt;
  entry.authority = u.authority();
  if (!is_http_authority(entry.authority)) return std::nullopt;
  if (!u.password.empty()) {
    entry.authorization =
        "Basic " + base64_encode(url::percent_decode_lossy(u.username) + ":" + url::percent_decode_lossy(u.password));
  }
  return entry;
}

std::optional<std::string> proxy_scheme_prefix(std::string_view address) {
  const std::size_t at = address.find("://");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view scheme = address.substr(0, at);
  if (scheme.find_first_of(":/") != std::string_view::npos) return std::nullopt;
  return std::string(scheme);
}

bool insert_proxy_entry(SystemProxyEntries& table, std::string_view key, std::string_view address) {
  // A blank or unparsable address returns false and leaves the table as it was; a usable one
  // replaces any entry already stored under the key.
  if (trim_unicode_white_space(address).empty()) return false;
  auto entry = parse_proxy_address(address);
  if (!entry) return false;
  table.insert_or_assign(std::string(key), std::move(*entry));
  return true;
}

EnvironmentReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

SystemProxyEntries collect_system_proxies(const std::optional<std::string>& settings_text,
                                          const EnvironmentReader& env) {
  SystemProxyEntries table;
  const auto try_variable = [&](const char* name, const char* key) {
    const auto value = env(name);
    // An unset value, or one that is not valid UTF-8, counts the same as one that fails to parse,
    // so the lowercase name is tried next.
    if (!value || !is_valid_utf8(*value)) return false;
    return insert_proxy_entry(table, key, *value);
  };
  // A CGI process gets a client's Proxy header as HTTP_PROXY.
  if (!env("REQUEST_METHOD")) {
    // The uppercase name wins; the lowercase name is read only when the uppercase one gives no
    // entry.
    if (!try_variable("HTTP_PROXY", "http")) try_variable("http_proxy", "http");
  }
  if (!try_variable("HTTPS_PROXY", "https")) try_variable("https_proxy", "https");
  // Because inserting replaces, a usable ALL_PROXY (or else all_proxy) overwrites the http and
  // https entries set above. && stops after a failed http insert, but https would fail too, since
  // the value is the same.
  const bool all = try_variable("ALL_PROXY", "http") && try_variable("ALL_PROXY", "https");
  if (!all) {
    try_variable("all_proxy", "http");
    try_variable("all_proxy", "https");
  }
  // The settings are consulted only when the environment gave no entry at all.
  if (!table.empty() || !settings_text) return table;

  SystemProxyEntries settings;
  const std::string& text = *settings_text;
  if (text.find('=') != std::string::npos) {
    for (const auto piece : split(text, ';')) {
      const auto parts = split(piece, '=');
      if (parts.size() != 2) return {};
      std::string address(parts[1]);
      if (!proxy_scheme_prefix(address)) address = "http://" + address;
      insert_proxy_entry(settings, parts[0], address);
    }
  } else if (const auto scheme = proxy_scheme_prefix(text)) {
    insert_proxy_entry(settings, *scheme, text);
  } else {
    // A bare "host:port" serves as both the http and the https proxy.
    const std::string address = "http://" + text;
    insert_proxy_entry(settings, "http", address);
    insert_proxy_entry(settings, "https", address);
  }
  return settings;
}

std::optional<std::string> read_internet_settings_proxy(const InternetSettingsSource& source) {
  const auto values = source ? source() : std::nullopt;
  if (!values) return std::nullopt;
  const auto& enable = values->proxy_enable;
  // Anything but a present Dword flag means no settings text.
  if (!enable || enable->kind != SettingsValue::Kind::Dword) return std::nullopt;
  // Fewer than four bytes read as "off".
  std::uint32_t number = 0;
  if (enable->data.size() >= 4) {
    // Reads the first four bytes as little-endian; for 01 00 00 00 the loop gives 0, 0, 0, then 1.
    // Bytes past the fourth are ignored.
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(enable->data[i]);
  }
  const auto& server = values->proxy_server;
  if (!server) return std::nullopt;
  using Kind = SettingsValue::Kind;
  if (server->kind != Kind::String && server->kind != Kind::ExpandString && server->kind != Kind::MultiString)
    return std::nullopt;
  // UTF-16LE: an odd last byte is ignored, an unpaired surrogate becomes U+FFFD.
  std::string text = decode_utf16(server->data, false, OddByte::Ignored);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (server->kind == Kind::MultiString)
    for (char& c : text)
      if (c == '\0') c = '\n';
  // Only exactly 1 counts as on; the server text is checked and decoded first, but is given back
  // only then.
  if (number != 1) return std::nullopt;
  return text;
}

// Each call of the returned source reads GSettings afresh. Mode "manual" becomes flag 1 and any
// other mode becomes 0, and the http and https hosts become "http=h:p;https=h:p", so the result
// takes the same path as stored settings.
InternetSettingsSource desktop_proxy_settings() {
  return []() -> std::optional<InternetSettingsValues> {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
    if (schema == nullptr) return std::nullopt;
    // Reading a key that a schema lacks is a fatal error in GLib, so each key is checked before
    // any read.
    if (!g_settings_schema_has_key(schema, "mode")) {
      g_settings_schema_unref(schema);
      return std::nullopt;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    gchar* mode = g_settings_get_string(settings, "mode");
    const bool manual = mode != nullptr && std::string_view(mode) == "manual";
    g_free(mode);
    g_object_unref(settings);

    // "http=host:port;https=host:port", leaving out an empty host.
    std::string server;
    for (const char* scheme : {"http", "https"}) {
      const std::string id = std::string("org.gnome.system.proxy.") + scheme;
      GSettingsSchema* child_schema = g_settings_schema_source_lookup(source, id.c_str(), TRUE);
      if (child_schema == nullptr) continue;
      if (!g_settings_schema_has_key(child_schema, "host") || !g_settings_schema_has_key(child_schema, "port")) {
        g_settings_schema_unref(child_schema);
        continue;
      }
      GSettings* child = g_settings_new_full(child_schema, nullptr, nullptr);
      g_settings_schema_unref(child_schema);
      gchar* host = g_settings_get_string(child, "host");
      const int port = g_settings_get_int(child, "port");
      g_object_unref(child);
      std::string host_text = host != nullptr ? host : "";
      g_free(host);
      if (host_text.empty()) continue;
      // An IPv6 address needs its brackets before the port.
      if (host_text.find(':') != std::string::npos && host_text.front() != '[') host_text = "[" + host_text + "]";
      if (!server.empty()) server += ';';
      server += std::string(scheme) + "=" + host_text + ":" + std::to_string(port);
    }

    InternetSettingsValues values;
    // The four bytes are the little-endian form of 1 or 0 that read_internet_settings_proxy
    // decodes.
    values.proxy_enable = SettingsValue{SettingsValue::Kind::Dword, std::string(manual ? "\x01\0\0\0" : "\0\0\0\0", 4)};
    values.proxy_server = SettingsValue{SettingsValue::Kind::String, utf16le_data(server)};
    return values;
  };
}

SystemProxyContext real_system_proxy_context() { return {process_environment(), desktop_proxy_settings()}; }

SystemProxyEntries read_system_proxies(const SystemProxyContext& context) {
  // The settings are read even when the environment decides the result.
  return collect_system_proxies(read_internet_settings_proxy(context.settings), context.env);
}

std::map<std::string, std::string> network_get_system_proxy_url(const SystemProxyContext& context) {
  std::map<std::string, std::string> table;
  // Keeps only the authority, so any authorization is dropped.
  for (const auto& [key, entry] : read_system_proxies(context)) table[key] = entry.authority;
  return table;
}

// --- The bypass list ---

std::optional<NoProxy::Ip> NoProxy::parse_ip(std::string_view s) {
  const auto parse_v4 = [](std::string_view t, std::uint8_t* out) {
    const auto parts = split(t, '.');
    if (parts.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto part = parts[i];
      if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
      unsigned v = 0;
      for (const char c : part) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
      }
      if (v > 255) return false;
      out[i] = static_cast<std::uint8_t>(v);
    }
    return true;
  };
  Ip ip;
  if (s.find(':') == std::string_view::npos) {
    if (!parse_v4(s, ip.bytes.data())) return std::nullopt;
    return ip;
  }
  ip.v6 = true;
  // Groups of one to four hex digits, one "::" at most, an IPv4 tail allowed.
  const auto parse_groups = [&](std::string_view t, std::vector<std::uint16_t>& groups, bool allow_v4_tail) {
    if (t.empty()) return true;
    const auto parts = split(t, ':');
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto part = parts[i];
      if (allow_v4_tail && i + 1 == parts.size() && part.find('.') != std::string_view::npos) {
        std::uint8_t v4[4];
        if (!parse_v4(part, v4)) return false;
        groups.push_back(static_cast<std::uint16_t>((v4[0] << 8) | v4[1]));
        groups.push_back(static_cast<std::uint16_t>((v4[2] << 8) | v4[3]));
        continue;
      }
      if (part.empty() || part.size() > 4) return false;
      unsigned v = 0;
      for (const char c : part) {
        const int d = hex_digit_value(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
      }
      groups.push_back(static_cast<std::uint16_t>(v));
    }
    return true;
  };
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = s.find("::");
  if (gap != std::string_view::npos) {
    // A second "::", ":::" included, is refused. With a gap at most seven groups may be written,
    // so the gap covers at least one; without one exactly eight are needed.
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!parse_groups(s.substr(0, gap), head, false) || !parse_groups(s.substr(gap + 2), tail, true))
      return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;
  } else {
    if (!parse_groups(s, head, true) || head.size() != 8) return std::nullopt;
  }
  std::vector<std::uint16_t> all(8, 0);
  for (std::size_t i = 0; i < head.size(); ++i) all[i] = head[i];
  // The tail is aligned to the end: "1::2" gives 1, 0, 0, 0, 0, 0, 0, 2.
  for (std::size_t i = 0; i < tail.size(); ++i) all[8 - tail.size() + i] = tail[i];
  for (std::size_t i = 0; i < 8; ++i) {
    ip.bytes[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
    ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
  }
  return ip;
}

NoProxy NoProxy::from_text(std::string_view text) {
  NoProxy list;
  if (text.empty()) return list;
  for (const auto raw : split(text, ',')) {
    const auto part = trim_unicode_white_space(raw);
    const std::size_t slash = part.find('/');
    if (slash != std::string_view::npos) {
      const auto address = parse_ip(part.substr(0, slash));
      const auto digits = part.substr(slash + 1);
      bool ok = address.has_value() && !digits.empty() && digits.size() <= 3;
      int prefix = 0;
      for (std::size_t i = 0; ok && i < digits.size(); ++i) {
        ok = digits[i] >= '0' && digits[i] <= '9';
        prefix = prefix * 10 + (digits[i] - '0');
      }
      if (ok && prefix <= (address->v6 ? 128 : 32)) {
        list.networks_.push_back({*address, prefix});
        continue;
      }
    } else if (const auto address = parse_ip(part)) {
      list.addresses_.push_back(*address);
      continue;
    }
    // Whatever is not an address or a network is kept verbatim, an empty piece included.
    list.domains_.emplace_back(part);
  }
  return list;
}

NoProxy NoProxy::from_environment(const EnvironmentReader& env) {
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const auto value = env(name);
    // A set value that is not valid UTF-8 counts as unset.
    if (value && is_valid_utf8(*value)) return from_text(*value);
  }
  return from_text("");
}

bool NoProxy::contains(std::string_view host) const {
  // Brackets are stripped only from a host that starts with "[", so "[::1]" is compared as "::1".
  if (!host.empty() && host.front() == '[') {
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  }
  // "*" covers every host, addresses included.
  for (const auto& d : domains_)
    if (d == "*") return true;
  if (const auto ip = parse_ip(host)) {
    for (const auto& address : addresses_)
      if (address.v6 == ip->v6 && address.bytes == ip->bytes) return true;
    for (const auto& net : networks_) {
      if (net.address.v6 != ip->v6) continue;
      bool inside = true;
      for (int bit = 0; bit < net.prefix && inside; ++bit) {
        const int byte = bit / 8, mask = 0x80 >> (bit % 8);
        inside = (net.address.bytes[byte] & mask) == (ip->bytes[byte] & mask);
      }
      if (inside) return true;
    }
    return false;
  }
  // Byte-for-byte comparison: "example.com" matches itself and "a.example.com" but not
  // "badexample.com"; ".example.com" matches "example.com" and any subdomain.
  for (const auto& d : domains_) {
    if (d == host || (!d.empty() && d[0] == '.' && std::string_view(d).substr(1) == host)) return true;
    if (host.size() >= d.size() && host.substr(host.size() - d.size()) == d) {
      if (!d.empty() && d[0] == '.') return true;
      if (host.size() > d.size() && host[host.size() - d.size() - 1] == '.') return true;
    }
  }
  return false;
}

}  // namespace vorlane
