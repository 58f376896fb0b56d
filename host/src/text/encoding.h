// Text decoding after the WHATWG Encoding Standard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

// The encoding's name for a label (letter case and surrounding ASCII white
// space ignored); nothing for an unknown label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes to UTF-8. A byte-order mark overrides the label and is removed; an
// unknown label means UTF-8; malformed input becomes U+FFFD. Never fails.
// Valid UTF-8 is given back in the memory of `bytes`.
std::string decode_text(std::string bytes, std::string_view label);

// The charset parameter of a MIME type text, when it parses as one.
std::optional<std::string> mime_charset(std::string_view mime_type);

}  // namespace vorlane
