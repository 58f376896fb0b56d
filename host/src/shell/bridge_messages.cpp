#include "shell/bridge_messages.h"

#include <algorithm>

#include "text/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vorlane {
namespace {

// Texts that are not UTF-8 reach the page with replacement characters
// rather than failing the whole message.
std::string message_text(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A template literal escapes the backquote, the backslash and the dollar
// sign (of "${"); the control bytes and every character beyond ASCII are
// written as \u escapes here, so that the whole script is ASCII, which the
// web view reads fastest. The value is the text unchanged.
bool kept_in_template(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '`' && c != '\\' && c != '$'; }

char* put_unit(char* out, unsigned unit) {
  static constexpr char hex[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'u';
  out[2] = hex[unit >> 12];
  out[3] = hex[(unit >> 8) & 15];
  out[4] = hex[(unit >> 4) & 15];
  out[5] = hex[unit & 15];
  return out + 6;
}

// Writes the escape of the character at `p` (valid UTF-8, ending by `end`);
// returns the bytes it took.
std::size_t put_escaped(char*& out, const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) {
    if (c < 0x20) {
      out = put_unit(out, c);
    } else {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    }
    return 1;
  }
  const Utf8Sequence sequence =
      read_utf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), 0);
  unsigned code = sequence.code_point;
  if (code >= 0x10000) {
    code -= 0x10000;
    out = put_unit(out, 0xD800 + (code >> 10));
    out = put_unit(out, 0xDC00 + (code & 0x3FF));
  } else {
    out = put_unit(out, code);
  }
  return sequence.length;
}

}  // namespace

std::string MessageText::joined() const {
  std::string text;
  text.reserve(size());
  for (const std::string_view piece : pieces()) text += piece;
  return text;
}

MessageText reply_message(const std::string& id, bool ok, Json value) {
  Json message = {{"type", "reply"}, {"id", id}, {"ok", ok}};
  message[ok ? "value" : "error"] = std::move(value);
  return {message_text(message)};
}

MessageText reply_message(const std::string& id, JsonText value) {
  std::string head = "{\"id\":";
  append_json_string(head, id);
  head += ",\"ok\":true,\"type\":\"reply\",\"value\":";
  return {std::move(head), std::move(value.text), "}"};
}

MessageText event_message(const std::string& event, Json payload) {
  return {message_text(Json{{"type", "event"}, {"event", event}, {"payload", std::move(payload)}})};
}

namespace {

// Appends `text` to the template literal that `script` ends in, its first
// `used` bytes being written; gives the new count.
std::size_t append_template_text(std::string& script, std::size_t used, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  // Room for 16 bytes of text escaped (at most 96 bytes), one byte for each
  // after them, the closing and 16 for a store.
  const auto make_room = [&] {
    const std::size_t needed = used + 96 + static_cast<std::size_t>(end - p) + 16 + 16;
    if (script.size() < needed) script.resize(std::max(needed, script.size() * 3 / 2));
  };
#ifdef __SSE2__
  const __m128i tick = _mm_set1_epi8('`'), backslash = _mm_set1_epi8('\\'), dollar = _mm_set1_epi8('$');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  // Each store copies 16 bytes, of which those before the next escaped one
  // count; the loads stay within the text as long as 32 bytes are left.
  while (end - p >= 32) {
    make_room();
    char* out = script.data() + used;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes from 0x80 have their top bit set, which movemask reads too.
    const __m128i escaped =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tick), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(escaped, v)));
    unsigned from = 0;
    while (mask != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(mask));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
      out += at - from;
      from = at + static_cast<unsigned>(put_escaped(out, p + at, end));
      if (from >= 16) break;  // a character that ends in the next block
      mask &= ~0u << from;
    }
    if (from < 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
      out += 16 - from;
      from = 16;
    }
    p += from;
    used = static_cast<std::size_t>(out - script.data());
  }
#endif
  while (p < end) {
    make_room();
    char* out = script.data() + used;
    if (kept_in_template(*p)) *out++ = static_cast<char>(*p++);
    else p += put_escaped(out, p, end);
    used = static_cast<std::size_t>(out - script.data());
  }
  return used;
}

// The relay call with a template literal of the pieces' text, valid UTF-8.
// Each piece begins and ends on a whole character, so their escapes, one
// after another, are the escape of the whole text. Of a JSON text, a
// template literal escapes few ASCII bytes (a string literal would escape
// every quotation mark).
template <std::size_t N>
void append_template_delivery(std::string& script, const std::array<std::string_view, N>& pieces) {
  static constexpr std::string_view open = "__vorlaneDeliver(`", close = "`);\n";
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::size_t used = script.size();
  script.resize(used + open.size() + size + close.size() + 128);
  std::copy(open.begin(), open.end(), script.data() + used);
  used += open.size();
  for (const std::string_view piece : pieces) used = append_template_text(script, used, piece);
  script.resize(std::max(script.size(), used + close.size()));
  std::copy(close.begin(), close.end(), script.data() + used);
  script.resize(used + close.size());
}

}  // namespace

void append_delivery(std::string& script, std::string_view message) {
  if (!is_valid_utf8(message)) {
    // As a JSON string, which replaces what is not UTF-8.
    JsonWriter out(std::move(script));
    out.raw("__vorlaneDeliver(");
    out.string(message);
    out.raw(");\n");
    script = out.take();
    return;
  }
  append_template_delivery(script, std::array{message});
}

void append_delivery(std::string& script, const MessageText& message) {
  const auto pieces = message.pieces();
  if (std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return is_valid_utf8(piece); })) {
    append_template_delivery(script, pieces);
  } else {
    append_delivery(script, std::string_view(message.joined()));
  }
}

}  // namespace vorlane
