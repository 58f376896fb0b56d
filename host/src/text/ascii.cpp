/*
 * Byte-wise ASCII helpers for protocol text: case folding and case-blind comparison limited to A
 * to Z, checks of HTTP tokens and header values, and splitting on one separator. No helper looks
 * at encodings; bytes 0x80 and above are compared and copied as they are.
 */
#include "text/ascii.h"

namespace vorlane {
namespace {

// Adding 32 maps 'A' (65) to 'a' (97).
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  return true;
}

bool no_control_but_tab(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // DEL (0x7F) counts as a control byte too.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool only_tab_or_visible_ascii(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The views point into text, so text must outlive the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    // Adjacent or edge separators give empty pieces: "a,,b" gives "a", "", "b", and "" gives one
    // empty piece.
    start = at + 1;
  }
}

}  // namespace vorlane
