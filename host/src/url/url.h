// URL parsing and serialisation after the WHATWG URL Standard (the basic URL
// parser without state override).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // the domain (ASCII, lower case) or the opaque host
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // never the scheme's default
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The whole URL; without the fragment when asked.
  std::string href(bool exclude_fragment = false) const;
  // The serialised host ("" without one).
  std::string host_text() const;
  // The host followed by ":" and the port when there is one.
  std::string authority() const;
  // The port, else the scheme's default port.
  std::optional<std::uint16_t> port_or_default() const;
};

enum class ParseError {
  MissingScheme,  // a relative reference without a usable base
  EmptyHost,
  InvalidPort,
  InvalidIpv4,
  InvalidIpv6,
  InvalidDomain,           // domain to ASCII failed
  InvalidDomainCharacter,  // a forbidden code point in a host
};

const char* error_text(ParseError error);

struct ParseResult {
  std::optional<Url> url;
  ParseError error = ParseError::MissingScheme;  // meaningful only without a URL
  explicit operator bool() const { return url.has_value(); }
};

ParseResult parse(std::string_view input, const Url* base = nullptr);

// Host parser on its own (special-scheme rules when not opaque).
std::optional<Host> parse_host(std::string_view input, bool is_opaque, ParseError* error = nullptr);
std::string serialize_host(const Host& host);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-decoding to bytes.
std::string percent_decode(std::string_view input);
// The same, read as UTF-8: what is not UTF-8 becomes U+FFFD.
std::string percent_decode_lossy(std::string_view input);

}  // namespace vorlane::url
