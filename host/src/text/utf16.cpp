/*
 * Decodes UTF-16 bytes in either byte order into UTF-8, joining high and low surrogate pairs and
 * writing U+FFFD for any unit left unpaired.
 */
#include "text/utf16.h"

#include "text/utf8.h"

namespace vorlane {

std::string decode_utf16(std::string_view bytes, bool big_endian, OddByte odd_byte) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Example: units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  // An odd trailing byte becomes U+FFFD only with OddByte::Replaced; otherwise it is dropped.
  if (bytes.size() % 2 != 0 && odd_byte == OddByte::Replaced) append_utf8(out, 0xFFFD);
  return out;
}

}  // namespace vorlane
