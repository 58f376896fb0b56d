// Lone surrogate escapes in JSON text: "\ud800" with no partner, or "\ud83d"
// at the end of a text cut in the middle of an emoji. JSON's grammar takes
// them and so does the page's JSON.parse, but UTF-8 cannot hold them, and
// the host's readers refuse them. So each one is read as a stand-in: a
// supplementary code point that occurs nowhere in the text, which every
// reader takes like any other character. In the text the readers write, each
// stand-in becomes the escape again, so JSON.parse of it gives what JSON.parse
// of the original gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlane {

class LoneSurrogates {
 public:
  // The stand-ins for the lone surrogate escapes of `text`; nothing when it
  // has none, or when too few code points are left free for them.
  static std::optional<LoneSurrogates> find(std::string_view text);

  // `text` with each lone surrogate escape replaced by its stand-in's UTF-8.
  std::string replaced(std::string_view text) const;

  // Writes each stand-in in `text` (as UTF-8) as its escape again.
  void restore(std::string& text) const;

  // Where a position of the replaced text lies in the original one.
  std::size_t original_position(std::size_t at) const;

 private:
  struct Escape {
    std::size_t at;  // in the original text
    char16_t unit;   // U+D800 to U+DFFF
    char32_t stand_in;
  };

  std::vector<Escape> escapes_;                       // in text order
  std::vector<std::pair<char32_t, char16_t>> units_;  // stand-in to unit, by stand-in
};

}  // namespace vorlane
