// The WHATWG Encoding Standard's decoders of the legacy CJK encodings: GBK
// and gb18030, Big5, EUC-JP, ISO-2022-JP, Shift_JIS and EUC-KR.
#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// Whether `name` (the Standard's name of an encoding) is one of them.
bool is_cjk_encoding(std::string_view name);

// Decodes to UTF-8; every error of the decoder becomes U+FFFD.
std::string decode_cjk(std::string_view bytes, std::string_view name);

}  // namespace vorlane
