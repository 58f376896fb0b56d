/*
 * Upper-cases UTF-8 text with ICU. Invalid bytes are first replaced with U+FFFD, then the text is
 * converted to UTF-16, given the root locale's full upper-case mapping, and converted back to
 * UTF-8.
 */
#include "text/unicode_case.h"

#include <unicode/ustring.h>

#include "text/utf8.h"

namespace vorlane {

std::string unicode_upper(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  // With no buffer this pass only measures the length. ICU then reports an overflow, so the status
  // is reset before the real conversion.
  u_strFromUTF8(nullptr, 0, &wide_length, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), wide_length, nullptr, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  // Full mapping can lengthen a text (ß becomes SS), so three units of room are given per unit.
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                                 reinterpret_cast<const UChar*>(wide.data()), wide_length, "", &status);
  if (U_FAILURE(status)) return valid;
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, reinterpret_cast<const UChar*>(upper.data()), n,
              &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace vorlane
