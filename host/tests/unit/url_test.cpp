#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <variant>

#include "main/server_address.h"
#include "url/url.h"

namespace vorlane::url {
namespace {

using Expected = std::variant<std::string, ParseError>;

struct Case {
  std::string input;
  Expected expected;
};

void check(const Case& c, const Url* base = nullptr) {
  const auto result = parse(c.input, base);
  if (const auto* href = std::get_if<std::string>(&c.expected)) {
    ASSERT_TRUE(result) << "input: [" << c.input << "] failed: " << error_text(result.error);
    EXPECT_EQ(result.url->href(), *href) << "input: [" << c.input << "]";
  } else {
    ASSERT_FALSE(result) << "input: [" << c.input << "] gave " << result.url->href();
    EXPECT_EQ(result.error, std::get<ParseError>(c.expected)) << "input: [" << c.input << "]";
  }
}

TEST(UrlParser, SchemesAuthorityAndPorts) {
  const Case cases[] = {
      {"http://example.com", "http://example.com/"},
      {"HTTP://EXAMPLE.COM:80/a", "http://example.com/a"},
      {"https://example.com:443/", "https://example.com/"},
      {"https://example.com:0443/", "https://example.com/"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"http://example.com:/", "http://example.com/"},
      {"ws://a:80/", "ws://a/"},
      {"ftp://a:21/", "ftp://a/"},
      {"http://example.com:65535/", "http://example.com:65535/"},
      {"http://example.com:65536/", ParseError::InvalidPort},
      {"http://example.com:99999999999999999999/", ParseError::InvalidPort},
      {"http://example.com:8a/", ParseError::InvalidPort},
      // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere.
      {" \x01\t http://exa\nmple.com/\tp \x1f", "http://example.com/p"},
      {"http:///example.com", "http://example.com/"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http://", ParseError::EmptyHost},
      {"http://:80/", ParseError::EmptyHost},
      {"http://user@/", ParseError::EmptyHost},
      {"http://user:pa ss@example.com/", "http://user:pa%20ss@example.com/"},
      {"http://user:@example.com/", "http://user@example.com/"},
      {"http://:pass@example.com/", "http://:pass@example.com/"},
      {"http://a@b@example.com/", "http://a%40b@example.com/"},
      {"http://a:b:c@example.com/", "http://a:b%3Ac@example.com/"},
      {"http://@example.com", "http://example.com/"},
      // No scheme, and schemes without a host.
      {"", ParseError::MissingScheme},
      {"127.0.0.1:7890", ParseError::MissingScheme},
      {"//example.com", ParseError::MissingScheme},
      {"proxy:3128", "proxy:3128"},
      {"mailto:A@B", "mailto:A@B"},
      {"foo://Host:1/x", "foo://Host:1/x"},
      {"foo://ho st/", ParseError::InvalidDomainCharacter},
      {"non-spec:/.//p", "non-spec:/.//p"},
      {"file:///C:/x/../y", "file:///C:/y"},
      {"file://localhost/etc", "file:///etc"},
      {"file:c:\\a", "file:///c:/a"},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlParser, Hosts) {
  const Case cases[] = {
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://256.0.0.1/", ParseError::InvalidIpv4},
      {"http://1.2.3.4.5/", ParseError::InvalidIpv4},
      {"http://4294967296/", ParseError::InvalidIpv4},
      {"http://09.1/", ParseError::InvalidIpv4},
      {"http://foo.09/", ParseError::InvalidIpv4},
      {"http://1..2/", ParseError::InvalidIpv4},
      {"http://1.2.3.09a/", "http://1.2.3.09a/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:2:0:0:3:0:4]/", "http://[1:0:2::3:0:4]/"},
      {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      {"http://[1::2::3]/", ParseError::InvalidIpv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", ParseError::InvalidIpv6},
      {"http://[::1/", ParseError::InvalidIpv6},
      {"http://[::1.2.3]/", ParseError::InvalidIpv6},
      {"http://[::01.2.3.4]/", ParseError::InvalidIpv6},
      {"http://B\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},
      {"http://xn--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
      {"http://\xE2\x84\xAA.example/", "http://k.example/"},  // KELVIN SIGN maps to k
      {"http://EXAMPLE.com./", "http://example.com./"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://a--b.example/", "http://a--b.example/"},
      {"http://exa mple.com/", ParseError::InvalidDomainCharacter},
      {"http://exa%20mple.com/", ParseError::InvalidDomainCharacter},
      {"http://a<b/", ParseError::InvalidDomainCharacter},
      {"http://a%25b/", ParseError::InvalidDomainCharacter},
      {"http://\xC2\xAD/", ParseError::InvalidDomain},  // maps to nothing
      // An all-ASCII domain is only lowercased, Punycode that decodes to nothing valid too;
      // beside a label that is not ASCII it goes through ToASCII and fails.
      {"http://XN--A.example/", "http://xn--a.example/"},
      {"http://xn--a.\xC3\x9F/", ParseError::InvalidDomain},
      {"http://%ff.example/", ParseError::InvalidDomain},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlParser, PathsQueriesAndFragments) {
  const Case cases[] = {
      {"http://a/b/../c/./d", "http://a/c/d"},
      {"http://a/b/%2e%2E/c", "http://a/c"},
      {"http://a/b/..", "http://a/"},
      {"http://a/b/.", "http://a/b/"},
      {"http://a/\xC3\xA4?\xC3\xB6#\xC3\xBC", "http://a/%C3%A4?%C3%B6#%C3%BC"},
      {"http://a/{x}^`\"<>", "http://a/%7Bx%7D%5E%60%22%3C%3E"},
      {"http://a/?q='\"<> #`", "http://a/?q=%27%22%3C%3E%20#%60"},
      {"foo://a/?q='", "foo://a/?q='"},
      {"http://a/%zz?%41", "http://a/%zz?%41"},
      {"http://a/?", "http://a/?"},
      {"http://a/#", "http://a/#"},
      {"sc:a b?c", "sc:a b?c"},
      {"sc:a ?c", "sc:a%20?c"},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlParser, RelativeReferencesAgainstABase) {
  const auto base = parse("http://u:p@a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const Case cases[] = {
      {"g", "http://u:p@a/b/c/g"},    {"../g", "http://u:p@a/b/g"},     {"../../../../g", "http://u:p@a/g"},
      {"//g", "http://g/"},           {"?y", "http://u:p@a/b/c/d;p?y"}, {"#s", "http://u:p@a/b/c/d;p?q#s"},
      {"", "http://u:p@a/b/c/d;p?q"}, {"/./g", "http://u:p@a/g"},       {"http:g", "http://u:p@a/b/c/g"},
      {"\\\\x\\y", "http://x/y"},     {"https://x:443/", "https://x/"}, {"ftp://x/", "ftp://x/"},
  };
  for (const auto& c : cases) check(c, &*base.url);
  const auto opaque = parse("mailto:x");
  check({"y", ParseError::MissingScheme}, &*opaque.url);
  check({"#f", "mailto:x#f"}, &*opaque.url);
}

TEST(UrlParser, Components) {
  const auto u = parse("HTTPS://User:Pw@[::1]:8443/p?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u.url->scheme, "https");
  EXPECT_EQ(u.url->username, "User");
  EXPECT_EQ(u.url->password, "Pw");
  EXPECT_EQ(u.url->host_text(), "[::1]");
  EXPECT_EQ(u.url->authority(), "[::1]:8443");
  EXPECT_EQ(u.url->href(true), "https://User:Pw@[::1]:8443/p?q");
  const auto d = parse("https://x/");
  EXPECT_EQ(d.url->port, std::nullopt);
  EXPECT_EQ(d.url->port_or_default(), 443);
  EXPECT_EQ(percent_decode("a%20b%zz%4"), "a b%zz%4");
}

// The URL Standard's own test data, run through the getters of its URL API.

using Json = nlohmann::json;

Json read_fixture(const std::string& name) {
  std::ifstream file(std::string(VORLANE_TEST_FIXTURES) + "/wpt-url/" + name);
  return Json::parse(file, nullptr, false);
}

std::string pathname(const Url& u) {
  if (u.has_opaque_path) return u.opaque_path;
  std::string out;
  for (const auto& segment : u.path) out += "/" + segment;
  return out;
}

std::string origin(const Url& u) {
  if (u.scheme == "blob") {
    const auto inner = parse(pathname(u));
    if (inner && (inner.url->scheme == "http" || inner.url->scheme == "https")) return origin(*inner.url);
    return "null";
  }
  if (!u.is_special() || u.scheme == "file") return "null";
  return u.scheme + "://" + u.authority();
}

Json getters(const Url& u) {
  return {
      {"href", u.href()},
      {"protocol", u.scheme + ":"},
      {"username", u.username},
      {"password", u.password},
      {"host", u.authority()},
      {"hostname", u.host_text()},
      {"port", u.port ? std::to_string(*u.port) : ""},
      {"pathname", pathname(u)},
      {"search", u.query && !u.query->empty() ? "?" + *u.query : ""},
      {"hash", u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""},
      {"origin", origin(u)},
  };
}

TEST(UrlStandardData, EveryCaseOfUrlTestData) {
  const Json cases = read_fixture("urltestdata.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  for (const Json& c : cases) {
    if (c.is_string()) continue;  // a comment
    const std::string input = c.at("input");
    const std::string shown = testing::PrintToString(input) + " against " + c.at("base").dump();
    // new URL(input, base): a base that does not parse fails the whole.
    std::optional<ParseResult> base;
    if (!c.at("base").is_null()) base = parse(c.at("base").get<std::string>());
    const auto result = base && !*base ? ParseResult{} : parse(input, base ? &*base->url : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(result) << shown << " gave " << result.url->href();
      continue;
    }
    if (!result) {
      ADD_FAILURE() << shown << " failed: " << error_text(result.error);
      continue;
    }
    const Json got = getters(*result.url);
    for (const auto& [getter, value] : got.items())
      if (c.contains(getter)) {
        EXPECT_EQ(value, c.at(getter)) << shown << ", " << getter;
      }
  }
}

// Cases whose answer comes from a newer Unicode's IDNA mapping table than
// that of the ICU the host is built with (Debian 12: ICU 72, Unicode 15.0);
// they are checked where the ICU has Unicode 15.1 or later.
struct NewerUnicode {
  std::string input;
  const char* reason;
};
const NewerUnicode kNewerUnicode[] = {
    {"look\u180Eout.net", "U+180E MONGOLIAN VOWEL SEPARATOR: ignored since Unicode 15.1, disallowed before"},
    {"look\u206Bout.net", "U+206B ACTIVATE SYMMETRIC SWAPPING: ignored since Unicode 15.1, disallowed before"},
    {"\u04C0.com", "U+04C0 CYRILLIC LETTER PALOCHKA: mapped to U+04CF since Unicode 15.1, disallowed before"},
    {"\U0002F868.com",
     "U+2F868 CJK COMPATIBILITY IDEOGRAPH-2F868: mapped to U+36FC since Unicode 15.1, disallowed before"},
    {"\u2183.com", "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped to U+2184 since Unicode 15.1, disallowed before"},
    {"\u1E9E.com", "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to U+00DF since Unicode 15.1, to \"ss\" before"},
    {"\u1E9E.foo.com", "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to U+00DF since Unicode 15.1, to \"ss\" before"},
};

bool icu_has_unicode_15_1() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  return version[0] > 15 || (version[0] == 15 && version[1] >= 1);
}

TEST(UrlStandardData, EveryHostOfToAscii) {
  const Json cases = read_fixture("toascii.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  const bool newer = icu_has_unicode_15_1();
  std::set<std::string> named;
  for (const Json& c : cases) {
    if (c.is_string()) continue;  // a comment
    const std::string input = c.at("input");
    const std::string shown = testing::PrintToString(input);
    const auto* const needs = std::find_if(std::begin(kNewerUnicode), std::end(kNewerUnicode),
                                           [&](const NewerUnicode& n) { return n.input == input; });
    const auto result = parse("https://" + input + "/x");
    if (needs != std::end(kNewerUnicode)) {
      named.insert(input);
      if (!newer) {
        // The older table answers otherwise, or the case is not one of these.
        EXPECT_NE(result ? Json(result.url->host_text()) : Json(), c.at("output")) << shown << ": " << needs->reason;
        continue;
      }
    }
    if (c.at("output").is_null()) {
      EXPECT_FALSE(result) << shown << " gave " << result.url->href();
      continue;
    }
    const std::string output = c.at("output");
    if (!result) {
      ADD_FAILURE() << shown << " failed: " << error_text(result.error);
      continue;
    }
    const Json got = getters(*result.url);
    EXPECT_EQ(got["host"], output) << shown;
    EXPECT_EQ(got["hostname"], output) << shown;
    EXPECT_EQ(got["pathname"], "/x") << shown;
    EXPECT_EQ(got["href"], "https://" + output + "/x") << shown;
  }
  // Every case named above is one of the data.
  EXPECT_EQ(named.size(), std::size(kNewerUnicode));
}

TEST(ServerAddress, AcceptsOnlyAbsoluteHttpUrls) {
  EXPECT_NO_THROW(check_server_address("http://127.0.0.1:1420/"));
  EXPECT_NO_THROW(check_server_address("https://localhost"));
  for (const char* bad : {"127.0.0.1:1420", "ftp://127.0.0.1/", "http://", "http://[::1/", "http://a:99999/", ""})
    EXPECT_THROW(check_server_address(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace vorlane::url
