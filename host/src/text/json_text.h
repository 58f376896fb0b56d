// JSON text written straight out, in the one form the host writes: what
// nlohmann::json's dump() gives with no indent, UTF-8 left as it is, invalid
// UTF-8 replaced and object members sorted by the bytes of their names.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vorlane {

// One complete JSON value, already in that form.
struct JsonText {
  std::string text;
};

// Builds JSON text into one buffer, with the escaping of dump().
class JsonWriter {
 public:
  explicit JsonWriter(std::size_t expected_size = 0);
  // Goes on writing after the text already in `start`.
  explicit JsonWriter(std::string&& start);

  // Starts afresh in the memory of `buffer`, whose text is no longer needed.
  void reuse(std::string&& buffer);

  void raw(std::string_view text) {
    char* p = room(text.size());
    const std::size_t n = text.size();
    // Most are a few bytes: overlapping fixed-size copies, no library call.
    if (n >= 8 && n <= 16) {
      std::memcpy(p, text.data(), 8);
      std::memcpy(p + n - 8, text.data() + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(p, text.data(), 4);
      std::memcpy(p + n - 4, text.data() + n - 4, 4);
    } else if (n > 0) {  // an empty view may have no data at all
      std::memcpy(p, text.data(), n);
    }
    used_ += n;
  }
  void raw(char c) {
    *room(1) = c;
    ++used_;
  }
  // Room for `n` bytes that the caller writes, counted as written.
  char* extend(std::size_t n) {
    char* p = room(n);
    used_ += n;
    return p;
  }
  // A quoted string; invalid UTF-8 is replaced as dump() replaces it.
  void string(std::string_view text);
  // The same for a text known to be valid UTF-8.
  void valid_string(std::string_view text);
  void integer(long long value);
  void unsigned_integer(unsigned long long value);
  // A finite number, in dump()'s shortest round-trip form ("1.0", "1e+100").
  void number(double value);
  // An array of the byte values 0 to 255 of `bytes`.
  void byte_array(std::string_view bytes);

  std::size_t size() const { return used_; }
  // The text; its buffer keeps some room beyond, so that a few hundred bytes
  // can be put around it without copying it.
  std::string take();

 private:
  // Room kept past the last byte written, for write_escaped().
  static constexpr std::size_t kSlack = 16;

  char* room(std::size_t n) {
    if (buffer_.size() - used_ < n + kSlack) grow(n);
    return buffer_.data() + used_;
  }
  void grow(std::size_t n);

  std::string buffer_;
  std::size_t used_ = 0;
};

// The byte values of `bytes`, each followed by a comma: the inside of
// byte_array() with one comma more. Its size, and writing it at `out`; the
// writing touches nothing past what it writes.
std::size_t byte_items_size(std::string_view bytes);
char* write_byte_items(char* out, std::string_view bytes);

// `text` as a quoted JSON string, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

// `before`, then `text` as one quoted JSON string, written in the memory
// of `text`, with the room beyond that take() leaves.
JsonText json_string_text(std::string text, std::string_view before = {});

}  // namespace vorlane
