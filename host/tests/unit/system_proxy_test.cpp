/*
 * Tests the proxy lookup. network_get_system_proxy_url merges environment variables and Internet
 * settings values into a table keyed by protocol, and read_internet_settings_proxy decodes the raw
 * settings values. parse_proxy_address and insert_proxy_entry turn one address into an entry, and
 * NoProxy decides which hosts skip the proxy. The environment and the settings are passed in as
 * functions, so each case sets exactly what the lookup sees without touching the real process
 * environment.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "network/system_proxy.h"

namespace vorlane {
namespace {

using Env = std::map<std::string, std::string>;
using Table = std::map<std::string, std::string>;

// Looks names up in a copied map, so the reader outlives the argument. An absent name reads as
// nullopt, while a present empty value reads as "", which the REQUEST_METHOD and NO_PROXY cases
// rely on.
EnvironmentReader fake_env(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// Writes each UTF-16 code unit as two bytes, low byte first, with no terminator. For example u'A'
// (0x0041) becomes 0x41 then 0x00.
std::string utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Packs v as four little-endian bytes, so dword(1) is 01 00 00 00.
std::string dword(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

using Kind = SettingsValue::Kind;

// The settings of the edge cases: ProxyEnable 1 with the given ProxyServer text.
InternetSettingsSource settings_on(std::u16string server) {
  // The lambda holds its own copy of server, so the source can be called after the argument is
  // gone.
  return [server] {
    return std::optional<InternetSettingsValues>(
        InternetSettingsValues{SettingsValue{Kind::Dword, dword(1)}, SettingsValue{Kind::String, utf16(server)}});
  };
}

// A server is present but enable is 0, so a case using this shows that the server text is ignored
// when the proxy is off.
InternetSettingsSource settings_off() {
  return [] {
    return std::optional<InternetSettingsValues>(
        InternetSettingsValues{SettingsValue{Kind::Dword, dword(0)},
                               SettingsValue{Kind::String, utf16(u"127.0.0.1:9")}});
  };
}

TEST(SystemProxyLookup, EdgeCasesOfEnvironmentAndSettings) {
  struct Case {
    const char* name;
    Env env;
    InternetSettingsSource settings;
    Table expected;
  };
  // When any usable proxy variable exists, the settings are not used at all, so HTTP_PROXY alone
  // leaves no https entry. A usable ALL_PROXY, else all_proxy, replaces the per-protocol
  // variables, and upper case is tried before lower case. A blank or non-UTF-8 value counts as
  // unset, and a set REQUEST_METHOD, even empty, hides HTTP_PROXY. A trailing blank is trimmed,
  // but a leading blank makes the value unusable.
  const Case cases[] = {
      {"nothing set", {}, settings_off(), {}},
      {"settings off and unopenable", {}, [] { return std::optional<InternetSettingsValues>(); }, {}},
      {"one address for both",
       {},
       settings_on(u"127.0.0.1:7890"),
       {{"http", "127.0.0.1:7890"}, {"https", "127.0.0.1:7890"}}},
      {"pairs",
       {},
       settings_on(u"http=127.0.0.1:7890;https=127.0.0.1:7891"),
       {{"http", "127.0.0.1:7890"}, {"https", "127.0.0.1:7891"}}},
      {"trailing semicolon empties", {}, settings_on(u"http=127.0.0.1:7890;https=127.0.0.1:7891;"), {}},
      {"a piece with two =", {}, settings_on(u"http=127.0.0.1:1;https=a=b"), {}},
      {"later pair wins", {}, settings_on(u"http=127.0.0.1:1;http=127.0.0.1:2"), {{"http", "127.0.0.1:2"}}},
      {"bad address left out", {}, settings_on(u"http=127.0.0.1:99999;https=127.0.0.1:3"), {{"https", "127.0.0.1:3"}}},
      {"other protocol kept", {}, settings_on(u"socks=127.0.0.1:1080"), {{"socks", "127.0.0.1:1080"}}},
      {"key keeps its case", {}, settings_on(u"HTTP=127.0.0.1:8080"), {{"HTTP", "127.0.0.1:8080"}}},
      {"key keeps its blank", {}, settings_on(u" https=127.0.0.1:1"), {{" https", "127.0.0.1:1"}}},
      {"own scheme", {}, settings_on(u"https://127.0.0.1:8443"), {{"https", "127.0.0.1:8443"}}},
      {"socks5 scheme", {}, settings_on(u"socks5://127.0.0.1:1080"), {}},
      {"default port 80", {}, settings_on(u"127.0.0.1:80"), {{"http", "127.0.0.1"}, {"https", "127.0.0.1"}}},
      {"default port 443", {}, settings_on(u"https://127.0.0.1:443"), {{"https", "127.0.0.1"}}},
      {"empty server", {}, settings_on(u""), {}},
      {"scheme as written in a pair key", {}, settings_on(u"HTTP=HTTP://PROXY:8080"), {{"HTTP", "proxy:8080"}}},
      {"HTTP_PROXY beats the settings",
       {{"HTTP_PROXY", "127.0.0.1:8080"}},
       settings_on(u"127.0.0.1:1"),
       {{"http", "127.0.0.1:8080"}}},
      {"ALL_PROXY replaces",
       {{"HTTP_PROXY", "127.0.0.1:1"}, {"ALL_PROXY", "127.0.0.1:2"}},
       settings_off(),
       {{"http", "127.0.0.1:2"}, {"https", "127.0.0.1:2"}}},
      {"unusable ALL_PROXY",
       {{"ALL_PROXY", "socks5://127.0.0.1:1080"}, {"HTTPS_PROXY", "127.0.0.1:3"}},
       settings_off(),
       {{"https", "127.0.0.1:3"}}},
      {"all_proxy when ALL_PROXY is unusable",
       {{"ALL_PROXY", " "}, {"all_proxy", "127.0.0.1:4"}, {"HTTP_PROXY", "127.0.0.1:1"}},
       settings_off(),
       {{"http", "127.0.0.1:4"}, {"https", "127.0.0.1:4"}}},
      {"REQUEST_METHOD hides HTTP_PROXY",
       {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "127.0.0.1:8080"}},
       settings_on(u"127.0.0.1:5"),
       {{"http", "127.0.0.1:5"}, {"https", "127.0.0.1:5"}}},
      {"blank HTTP_PROXY counts as unset",
       {{"HTTP_PROXY", " \t"}, {"http_proxy", "127.0.0.1:6"}},
       settings_off(),
       {{"http", "127.0.0.1:6"}}},
      {"not UTF-8 counts as unset",
       {{"HTTPS_PROXY", "\xff"}, {"https_proxy", "127.0.0.1:7"}},
       settings_off(),
       {{"https", "127.0.0.1:7"}}},
      {"no scheme and no host", {{"HTTP_PROXY", "proxy:3128"}}, settings_off(), {{"http", "proxy:3128"}}},
      {"leading blank", {{"HTTP_PROXY", " 127.0.0.1:8080"}}, settings_off(), {}},
      {"trailing blank", {{"HTTP_PROXY", "127.0.0.1:8080 "}}, settings_off(), {{"http", "127.0.0.1:8080"}}},
      {"lower-cased scheme and host", {{"HTTP_PROXY", "HTTP://PROXY:8080"}}, settings_off(), {{"http", "proxy:8080"}}},
      {"credentials never reported",
       {{"HTTPS_PROXY", "http://u:p@127.0.0.1:9"}},
       settings_off(),
       {{"https", "127.0.0.1:9"}}},
      {"international host",
       {{"HTTP_PROXY",
         "http://B\xC3\xBC"
         "cher.example:81"}},
       settings_off(),
       {{"http", "xn--bcher-kva.example:81"}}},
      {"IPv6 host", {{"HTTP_PROXY", "[::1]:8080"}}, settings_off(), {{"http", "[::1]:8080"}}},
  };
  // Expected values are authorities, not URLs, so credentials never appear. Scheme and host are
  // lower-cased, an international host appears in its xn-- form, and the scheme's default port is
  // dropped: 80 for http, 443 for https.
  for (const Case& c : cases) {
    EXPECT_EQ(network_get_system_proxy_url({fake_env(c.env), c.settings}), c.expected) << c.name;
  }
}

// enable counts only as a Dword of at least four bytes equal to 1. The server must be String,
// ExpandString or MultiString, and the Other kind is refused.
TEST(SystemProxyLookup, KindsOfTheSettingsValues) {
  struct Case {
    const char* name;
    std::optional<SettingsValue> enable;
    std::optional<SettingsValue> server;
    std::optional<std::string> expected;
  };
  const SettingsValue on{Kind::Dword, dword(1)};
  const SettingsValue text{Kind::String, utf16(u"127.0.0.1:1")};
  // Decoding drops trailing NULs and an odd final byte, leaves %X% unexpanded, and turns
  // multi-string separators into line breaks. An unpaired surrogate becomes U+FFFD, whose UTF-8
  // bytes are EF BF BD.
  const Case cases[] = {
      {"on", on, text, "127.0.0.1:1"},
      {"enable missing", std::nullopt, text, std::nullopt},
      {"server missing", on, std::nullopt, std::nullopt},
      {"enable 2", SettingsValue{Kind::Dword, dword(2)}, text, std::nullopt},
      {"enable as text", SettingsValue{Kind::String, utf16(u"1")}, text, std::nullopt},
      {"enable too short", SettingsValue{Kind::Dword, std::string("\x01", 1)}, text, std::nullopt},
      {"server of another kind", on, SettingsValue{Kind::Other, utf16(u"127.0.0.1:1")}, std::nullopt},
      {"trailing NULs removed", on, SettingsValue{Kind::String, utf16(std::u16string(u"a:1\0\0", 5))}, "a:1"},
      {"odd last byte ignored", on, SettingsValue{Kind::String, utf16(u"a:1") + "x"}, "a:1"},
      {"not expanded", on, SettingsValue{Kind::ExpandString, utf16(u"%X%:1")}, "%X%:1"},
      {"multi-line", on, SettingsValue{Kind::MultiString, utf16(std::u16string(u"a\0b\0\0", 5))}, "a\nb"},
      {"unpaired surrogate", on, SettingsValue{Kind::String, utf16(std::u16string(u"a\xD800z", 3))}, "a\xEF\xBF\xBDz"},
  };
  for (const Case& c : cases) {
    // c is captured by reference, which holds because the source is called only inside this
    // iteration.
    const InternetSettingsSource source = [&c] {
      return std::optional<InternetSettingsValues>(InternetSettingsValues{c.enable, c.server});
    };
    EXPECT_EQ(read_internet_settings_proxy(source), c.expected) << c.name;
  }
}

TEST(ProxyAddress, ParsingAndAuthorization) {
  struct Case {
    const char* address;
    std::optional<ProxyKind> kind;  // nothing: refused
    const char* authority;
    std::optional<std::string> authorization;
  };
  // A missing scheme means http, and only http and https are accepted. An empty host or a port
  // above 65535 is refused. Credentials are percent-decoded into a Basic authorization and removed
  // from the authority. A user with no password gives no authorization, while an empty user with a
  // password still does.
  const Case cases[] = {
      {"127.0.0.1:7890", ProxyKind::Http, "127.0.0.1:7890", std::nullopt},
      {"https://p:8443", ProxyKind::Https, "p:8443", std::nullopt},
      {"http://user:pa%20ss@p:1", ProxyKind::Http, "p:1", "Basic dXNlcjpwYSBzcw=="},
      {"http://us%C3%A9r:%FF@p", ProxyKind::Http, "p", "Basic dXPDqXI677+9"},
      {"http://user@p:1", ProxyKind::Http, "p:1", std::nullopt},
      {"http://:secret@p", ProxyKind::Http, "p", "Basic OnNlY3JldA=="},
      {"localhost", ProxyKind::Http, "localhost", std::nullopt},
      {"user:pass@p:2", ProxyKind::Http, "p:2", "Basic dXNlcjpwYXNz"},
      {"socks5://127.0.0.1:1080", std::nullopt, "", std::nullopt},
      {"http://", std::nullopt, "", std::nullopt},
      {"http://p:99999", std::nullopt, "", std::nullopt},
      {"p:99999", std::nullopt, "", std::nullopt},
      {"http://a{b}:1", std::nullopt, "", std::nullopt},  // a URL host but no HTTP authority
      {"", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto entry = parse_proxy_address(c.address);
    ASSERT_EQ(entry.has_value(), c.kind.has_value()) << c.address;
    // For a refused address only the refusal itself is checked.
    if (!entry) continue;
    EXPECT_EQ(entry->kind, *c.kind) << c.address;
    EXPECT_EQ(entry->authority, c.authority) << c.address;
    EXPECT_EQ(entry->authorization, c.authorization) << c.address;
  }
  // proxy_scheme_prefix returns the text before the first :// only when that text is non-empty and
  // holds no / or :.
  EXPECT_EQ(proxy_scheme_prefix("https://10.0.0.1:8443"), "https");
  EXPECT_EQ(proxy_scheme_prefix("10.0.0.1:8080"), std::nullopt);
  EXPECT_EQ(proxy_scheme_prefix("a/b://c"), std::nullopt);
  EXPECT_EQ(proxy_scheme_prefix("a:b://c"), std::nullopt);
  EXPECT_EQ(proxy_scheme_prefix("://c"), std::nullopt);
  EXPECT_EQ(proxy_scheme_prefix("x://a://b"), "x");

  SystemProxyEntries table;
  EXPECT_TRUE(insert_proxy_entry(table, "k", "127.0.0.1:1"));
  EXPECT_TRUE(insert_proxy_entry(table, "k", "127.0.0.1:2"));
  EXPECT_FALSE(insert_proxy_entry(table, "k", "\xE3\x80\x80"));  // only an ideographic space
  EXPECT_FALSE(insert_proxy_entry(table, "k", "socks5://a"));
  EXPECT_EQ(table.at("k").authority, "127.0.0.1:2");
}

TEST(BypassList, NetworksAddressesAndDomains) {
  struct Case {
    const char* list;
    const char* host;
    bool bypassed;
  };
  // Items are split on commas and trimmed of blanks. Each is a CIDR network that ignores host
  // bits, an IP address, * for everything, or a domain matched case-sensitively on label
  // boundaries. A port or a bracketed item never matches, and an invalid prefix such as /33 falls
  // back to a literal domain. Mapped IPv6 forms and leading zeros do not match the plain IPv4
  // address.
  const Case cases[] = {
      {"127.0.0.1,10.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.1,10.0.0.0/8", "10.1.2.3", true},
      {"127.0.0.1,10.0.0.0/8", "11.0.0.1", false},
      {"10.1.2.3/8", "10.200.0.1", true},
      {"192.168.0.0/33", "192.168.0.0/33", true},  // not a network: kept as a domain
      {"fe80::/10", "[fe80::1]", true},
      {"fe80::/10", "[fec0::1]", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", false},
      {"::ffff:1.2.3.4", "1.2.3.4", false},
      {"*", "example.com", true},
      {"*", "127.0.0.1", true},
      {"a.com,*", "[::1]", true},
      {"example.com", "example.com", true},
      {"example.com", "a.b.example.com", true},
      {"example.com", "badexample.com", false},
      {".example.com", "example.com", true},
      {".example.com", "a.example.com", true},
      {" example.com\t,other", "x.example.com", true},
      {"Example.com", "example.com", false},
      {"example.com:80", "example.com", false},
      {"", "example.com", false},
      {"a,,b", "host.", true},  // the empty part is a tail after "."
      {"01.2.3.4", "1.2.3.4", false},
      {"10.0.0.0/99999999999", "10.0.0.1", false},
      {"10.0.0.0/8x", "10.0.0.1", false},
  };
  // Hosts are given as a URL carries them, with brackets around IPv6 addresses.
  for (const Case& c : cases)
    EXPECT_EQ(NoProxy::from_text(c.list).contains(c.host), c.bypassed) << "[" << c.list << "] " << c.host;

  // NO_PROXY, even empty, before no_proxy.
  EXPECT_FALSE(NoProxy::from_environment(fake_env({{"NO_PROXY", ""}, {"no_proxy", "*"}})).contains("a"));
  // Without NO_PROXY the lower-case name is read; with neither set, nothing is bypassed.
  EXPECT_TRUE(NoProxy::from_environment(fake_env({{"no_proxy", "*"}})).contains("a"));
  EXPECT_FALSE(NoProxy::from_environment(fake_env({})).contains("a"));
}

}  // namespace
}  // namespace vorlane
