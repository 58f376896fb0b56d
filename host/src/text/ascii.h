// ASCII helpers for protocol texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlane {

// Equal but for the letter case of A to Z.
bool ascii_iequals(std::string_view a, std::string_view b);

// A to Z made lower-case; every other byte as it is.
std::string ascii_lower(std::string_view text);

// One or more of HTTP's token characters: letters, digits and !#$%&'*+-.^_`|~.
bool is_http_token(std::string_view text);

// Header value rules. What a request's header value may carry: no control
// byte but tab (0x80 and above pass).
bool no_control_but_tab(std::string_view value);
// What a response's header value must hold to reach the page: only tab and
// 0x20 to 0x7E.
bool only_tab_or_visible_ascii(std::string_view value);

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for anything else.
constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pieces between the separators; as many as separators plus one.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace vorlane
