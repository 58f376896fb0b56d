/*
 * Parses URLs with the URL Standard's state machine, resolving against an optional base URL, and
 * serializes them back with href(). parse() first strips the input, then walks it one byte at a
 * time through the states, collecting pieces in a shared buffer and percent-encoding each part
 * with its own encode set. Hosts go through parse_host, which yields an IPv6 address, an opaque
 * host for non-special schemes, or a domain mapped by ICU's UTS #46 and then tested as an IPv4
 * address. serialize_host and serialize_ipv6 give the text forms that href() joins.
 */
#include "url/url.h"

#include <unicode/uidna.h>

#include <cstdio>

#include "text/ascii.h"
#include "text/utf8.h"

namespace vorlane::url {
namespace {

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Only ASCII letters are lowered; every other byte is returned unchanged.
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 and above 0x7E are in every set, so each byte of non-ASCII UTF-8 is always
// encoded. The larger sets are built on the smaller ones: Query inside SpecialQuery and Path, and
// Path inside Userinfo.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Bytes in the set become %XX with upper-case hex; for example, a space under Path becomes "%20".
// Other bytes are copied as they are.
void encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 15]);
}

void encode_all(std::string& out, std::string_view in, EncodeSet set) {
  for (const char c : in) encode_byte(out, static_cast<unsigned char>(c), set);
}

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Domains additionally refuse the other C0 controls, '%' and DEL on top of the host set.
bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// A drive letter is an ASCII letter followed by ':' or '|' ("C|"); the normalized form takes only
// ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "%2e" is matched case-insensitively, so "%2E" counts as a dot too.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
  // A file URL whose only segment is a normalized drive letter keeps it, so ".." never climbs
  // above "C:".
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The IPv4 number parser; nullopt on failure. Values are capped above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part is no number.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x" selects hex and any other leading 0 selects octal: "0x7f" is 127 and "010" is 8. A bare
  // "0x" leaves no digits and reads as 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : s) {
    const int c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && hex_digit_value(c) >= 0) digit = hex_digit_value(c);
    else if (radix == 10 && is_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Capping keeps long digit strings from overflowing while leaving the value above every limit
    // parse_ipv4 tests.
    if (value > (1ULL << 33)) value = 1ULL << 33;
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  // A single trailing empty label is dropped, so "1.2.3." is judged by "3"; a text that is only an
  // empty label is no number.
  auto parts = split(s, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(static_cast<unsigned char>(c));
    // An all-decimal last label counts even when too large for an address; parse_ipv4 then rejects
    // it. Otherwise the label must parse as a hex or octal number, as in "0x1f".
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // More than four parts is no address.
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t count = numbers.size();
  // The last part fills the bytes that are left: with two parts it must be below 2^24. For
  // example, "127.1" gives (127 << 24) + 1, which is 127.0.0.1.
  if (numbers.back() >= (1ULL << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  // piece is the index of the next 16-bit piece; compress is the piece index where "::" stood, or
  // -1.
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading colon must be part of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A piece takes at most four hex digits; a fifth digit is then left for the check below, which
    // fails.
    while (length < 4 && hex_digit_value(at(p)) >= 0) {
      value = value * 16 + hex_digit_value(at(p));
      ++p;
      ++length;
    }
    // An embedded IPv4 address: the digits just read are reread as decimal and fill two pieces, so
    // it may start at piece 6 at most.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          // A number that starts with 0 and has more digits ("01") fails, and so does any number
          // above 255.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two IPv4 numbers are packed into one piece, high byte first; the piece advances after
        // the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the very end fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // The pieces written after the "::" are moved to the end and zeros are left in their place.
    // For "1::2", the 2 stored at index 2 (compress 2) is swapped into index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", exactly eight pieces are required.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // Only a run of two or more zero pieces is compressed, and with equal runs the first wins
  // because the comparison is strict.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Example: 1,0,0,2,0,0,0,3 compresses at index 4 and gives "1:0:0:2::3".
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A run at the start writes "::", since no earlier piece has written its colon; the zeros of
      // the run are then skipped.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out;
}

const UIDNA* uts46() {
  // One UTS #46 instance is made on the first call and shared. A null result makes every non-ASCII
  // domain fail below.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return idna;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // An all-ASCII domain is only lowercased, its "xn--" labels too, whatever
  // their Punycode holds.
  if (ascii) {
    std::string out;
    out.reserve(domain.size());
    for (const char c : domain) out.push_back(lower(static_cast<unsigned char>(c)));
    if (out.empty()) return std::nullopt;
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // A first guess at the size. On overflow ICU returns the size it needs, and the second attempt
  // uses exactly that.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Hyphen rules and DNS lengths are not checked by the URL Standard.
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Any remaining error, for example a disallowed code point or a bidi or CONTEXTJ failure,
    // rejects the domain.
    if ((info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    // An empty result, as from an empty input, is no domain.
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

const char* error_text(ParseError error) {
  switch (error) {
    case ParseError::MissingScheme: return "relative URL without a base";
    case ParseError::EmptyHost: return "empty host";
    case ParseError::InvalidPort: return "invalid port number";
    case ParseError::InvalidIpv4: return "invalid IPv4 address";
    case ParseError::InvalidIpv6: return "invalid IPv6 address";
    case ParseError::InvalidDomain: return "invalid international domain name";
    case ParseError::InvalidDomainCharacter: return "invalid domain character";
  }
  return "invalid URL";
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
  // Schemes without a default port, file included, give nothing.
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // A '%' not followed by two hex digits is kept literally: "%41" gives 'A', while "%4g" stays as
  // it is.
  for (std::size_t i = 0; i < in.size(); ++i) {
    const int hi = in[i] == '%' && i + 2 < in.size() ? hex_digit_value(in[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit_value(in[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// The decoded bytes may be invalid UTF-8, so they are repaired before IDNA.
std::string percent_decode_lossy(std::string_view in) { return utf8_lossy(percent_decode(in)); }

std::optional<Host> parse_host(std::string_view input, bool is_opaque, ParseError* error) {
  const auto fail = [&](ParseError e) -> std::optional<Host> {
    if (error) *error = e;
    return std::nullopt;
  };
  Host host;
  // A bracketed host is always an IPv6 address, whatever the scheme.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(ParseError::InvalidIpv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(ParseError::InvalidIpv6);
    host.kind = HostKind::Ipv6;
    host.ipv6 = *address;
    return host;
  }
  // Hosts of non-special schemes are not decoded or mapped, only checked for forbidden characters
  // and C0-encoded.
  if (is_opaque) {
    for (const char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return fail(ParseError::InvalidDomainCharacter);
    host.kind = HostKind::Opaque;
    encode_all(host.text, input, EncodeSet::C0Control);
    return host;
  }
  const std::string domain = percent_decode_lossy(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return fail(ParseError::InvalidDomain);
  for (const char c : *ascii)
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail(ParseError::InvalidDomainCharacter);
  if (ends_in_a_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return fail(ParseError::InvalidIpv4);
    host.kind = HostKind::Ipv4;
    host.ipv4 = *ipv4;
    return host;
  }
  host.kind = HostKind::Domain;
  host.text = std::move(*ascii);
  return host;
}

std::string serialize_host(const Host& host) {
  switch (host.kind) {
    case HostKind::Domain:
    case HostKind::Opaque: return host.text;
    case HostKind::Ipv4:
      // Dotted decimal, most significant byte first.
      return std::to_string(host.ipv4 >> 24) + "." + std::to_string((host.ipv4 >> 16) & 255) + "." +
             std::to_string((host.ipv4 >> 8) & 255) + "." + std::to_string(host.ipv4 & 255);
    case HostKind::Ipv6: return "[" + serialize_ipv6(host.ipv6) + "]";
    case HostKind::Empty: return "";
  }
  return "";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::host_text() const { return host ? serialize_host(*host) : std::string(); }

std::string Url::authority() const {
  std::string out = host_text();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// An explicit port wins over the scheme's default; for other schemes without a port this gives
// nothing.
std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // The userinfo and '@' are written only when the username or password is non-empty; the ':'
    // only with a password.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += authority();
  }
  if (has_opaque_path) {
    out += opaque_path;
  } else {
    // With no host, a path whose first segment is empty gets "/." in front, so "scheme:/.//x" is
    // not read back as "//x" authority.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) {
      out += '/';
      out += segment;
    }
  }
  if (query) out += "?" + *query;
  if (fragment && !exclude_fragment) out += "#" + *fragment;
  return out;
}

ParseResult parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces are removed, and then every tab, LF and CR
  // anywhere inside is dropped.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string in;
  in.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') in.push_back(input[i]);

  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };
  const auto fail = [](ParseError error) {
    ParseResult r;
    r.error = error;
    return r;
  };

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::size_t n = in.size();
  // Whether the code point after p is c.
  const auto remaining_starts_with = [&](std::size_t p, char c) { return p + 1 < n && in[p + 1] == c; };
  const auto copy_authority = [&](const Url& from) {
    url.username = from.username;
    url.password = from.password;
    url.host = from.host;
    // The whole authority is copied from the given URL: username, password, host and port.
    url.port = from.port;
  };
  // An empty query or fragment, to be read next.
  const auto start_query = [&] {
    url.query = "";
    state = State::Query;
  };
  const auto start_fragment = [&] {
    url.fragment = "";
    state = State::Fragment;
  };
  // The buffer as the host; the failure, if it is none.
  const auto take_host = [&](bool opaque) -> std::optional<ParseError> {
    ParseError error{};
    auto host = parse_host(buffer, opaque, &error);
    if (!host) return error;
    url.host = std::move(host);
    buffer.clear();
    return std::nullopt;
  };

  // c is -1 for end of input. The loop runs once with p == n, so each state sees the end before
  // the loop stops.
  for (std::size_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(in[p]) : -1;
    // Recomputed on each step, since the scheme is only set partway through.
    const bool special = url.is_special();
    const bool special_backslash = c == '\\' && special;
    // The next state reads this code point again.
    const auto read_again_in = [&](State next) {
      state = next;
      // At p = 0 this wraps to the largest size_t, and the loop's ++p brings it back to 0.
      --p;
    };
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          read_again_in(State::NoScheme);
        }
        break;
      case State::Scheme:
        if (c != -1 && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.is_special() && base != nullptr && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // Not a scheme after all: the input is reread from its first byte without one.
          p = static_cast<std::size_t>(-1);  // start over from the first code point
        }
        break;
      case State::NoScheme:
        // Without a base, or against an opaque-path base unless only a fragment follows, a URL
        // with no scheme fails.
        if (base == nullptr || (base->has_opaque_path && c != '#')) return fail(ParseError::MissingScheme);
        if (base->has_opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          start_fragment();
        } else if (base->scheme != "file") {
          read_again_in(State::Relative);
        } else {
          read_again_in(State::File);
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          read_again_in(State::Relative);
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          read_again_in(State::Path);
        }
        break;
      case State::Relative:
        // The scheme always comes from the base; the authority, path and query only when the input
        // does not start a new authority or absolute path.
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (url.is_special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          copy_authority(*base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != -1) {
            url.query.reset();
            // A relative path drops the base's last segment: "c" against /a/b gives /a/c.
            shorten_path(url);
            read_again_in(State::Path);
          }
        }
        break;
      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority(*base);
          read_again_in(State::Path);
        }
        break;
      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          read_again_in(State::SpecialAuthorityIgnoreSlashes);
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          read_again_in(State::Authority);
        }
        break;
      case State::Authority:
        if (c == '@') {
          // An earlier '@' belonged to the userinfo, so it is kept as "%40" in front of the text
          // buffered since.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char ch : buffer) {
            // The first ':' divides username from password; later ones are encoded, so "a:b:c@h"
            // gives username "a" and password "b%3Ac".
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(ch),
                        EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_backslash) {
          // An '@' with nothing after it leaves no host.
          if (at_sign_seen && buffer.empty()) return fail(ParseError::EmptyHost);
          // Steps back to the start of the buffered text so that the Host state rereads it.
          // Without an '@', the whole authority is read as the host.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Host:
        // A ':' inside brackets is part of an IPv6 address, not the start of the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(ParseError::EmptyHost);
          if (const auto error = take_host(!special)) return fail(*error);
          state = State::Port;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_backslash) {
          --p;
          if (special && buffer.empty()) return fail(ParseError::EmptyHost);
          if (const auto error = take_host(!special)) return fail(*error);
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || special_backslash) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // The check inside the loop stops at the first digit that passes 65535, before the
              // sum can overflow.
              if (port > 65535) return fail(ParseError::InvalidPort);
            }
            const auto def = default_port(url.scheme);
            if (def && *def == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          read_again_in(State::PathStart);
        } else {
          return fail(ParseError::InvalidPort);
        }
        break;
      case State::File:
        url.scheme = "file";
        url.host = Host{};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != -1) {
            url.query.reset();
            // A path starting with a drive letter replaces the base path instead of being resolved
            // against it.
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p))) shorten_path(url);
            else url.path.clear();
            read_again_in(State::Path);
          }
        } else {
          read_again_in(State::Path);
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          read_again_in(State::Path);
        }
        break;
      case State::FileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::PathStart;
          } else {
            if (const auto error = take_host(false)) return fail(*error);
            // The host "localhost" becomes the empty host.
            if (url.host->kind == HostKind::Domain && url.host->text == "localhost") url.host = Host{};
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          // Special URLs consume one leading slash or backslash; otherwise the code point is
          // reread as part of the path.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != -1) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == -1 || c == '/' || special_backslash || c == '?' || c == '#') {
          const bool slash = c == '/' || special_backslash;
          // ".." removes the last segment. At the end of the path it also leaves an empty segment,
          // so "/a/b/.." gives "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // A first file segment "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            start_query();
          }
          if (c == '#') {
            start_fragment();
          }
        } else {
          encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c == ' ') {
          // A space right before '?' or '#' is written as "%20"; other spaces stay as they are.
          const bool before_query = p + 1 < n && (in[p + 1] == '?' || in[p + 1] == '#');
          url.opaque_path += before_query ? "%20" : " ";
        } else if (c != -1) {
          encode_byte(url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The query is collected raw until '#' or the end, then encoded in one go. Special schemes
        // also encode the single quote.
        if (c == '#' || c == -1) {
          encode_all(*url.query, buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            start_fragment();
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Fragment:
        if (c != -1) encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Only a step that reads the end without stepping back stops the loop.
    if (p == n) break;
  }
  ParseResult result;
  result.url = std::move(url);
  return result;
}

}  // namespace vorlane::url
