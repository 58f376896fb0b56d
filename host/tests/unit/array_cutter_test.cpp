// The cutter reads 64 bytes at a time with bit masks; it must find what a
// byte-by-byte reading finds, wherever escapes, quotes and brackets fall
// against the blocks and however the text arrives.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/array_cutter.h"

namespace vorlane {
namespace {

// What the cutter should find, read one byte at a time.
struct Expected {
  // Set at a closing bracket that does not match the innermost open one; the reading stops there.
  bool lost = false;
  // open and close are the indices of the chosen array's brackets; arrays_before counts the '['
  // seen before it.
  std::size_t open = 0, close = 0, arrays_before = 0;
  // Depth of the chosen array, counting every open bracket, or 0 while none is chosen.
  int level = 0;
  bool closed = false;
  std::vector<std::size_t> cuts;
};

// Keeps a stack of open brackets, and at a comma inside an array picks that array once, if its
// depth lies in lowest..highest and the comma is at least run_bytes past its bracket; then it cuts
// at each comma of that array that is run_bytes past the last cut. Example: run_bytes 10, '[' at
// 5, commas at 12, 16, 23, 40 give cuts at 16 and 40.
Expected read_bytewise(const std::string& text, std::size_t run_bytes, int lowest, int highest) {
  struct Open {
    bool array;
    std::size_t at, arrays_before;
  };
  Expected e;
  std::vector<Open> stack;
  std::size_t arrays = 0, next_cut = 0;
  bool in_string = false, escape = false;
  for (std::size_t i = 0; i < text.size() && !e.closed; ++i) {
    const char c = text[i];
    // Inside a string only the escape state and the closing quote matter, so brackets and commas
    // there are skipped.
    if (in_string) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') {
      stack.push_back({c == '[', i, arrays});
      // arrays_before counts only '[', never '{'.
      arrays += c == '[';
    } else if (c == ']' || c == '}') {
      // A closer on an empty stack, or of the other kind, ends the reading with lost set and keeps
      // whatever was already chosen.
      if (stack.empty() || stack.back().array != (c == ']')) {
        e.lost = true;
        return e;
      }
      // Only the chosen array's own closer counts: same depth and same opening index, unlike a
      // later array at that depth.
      if (e.level != 0 && static_cast<int>(stack.size()) == e.level && stack.back().at == e.open) {
        e.closed = true;
        e.close = i;
      }
      stack.pop_back();
    } else if (c == ',' && !stack.empty() && stack.back().array) {
      const int level = static_cast<int>(stack.size());
      if (e.level == 0 && level >= lowest && level <= highest && i >= stack.back().at + run_bytes) {
        e.level = level;
        e.open = stack.back().at;
        e.arrays_before = stack.back().arrays_before;
        // Starting next_cut at this comma makes it the first cut.
        next_cut = i;
      }
      // Only commas directly in the chosen array, at or past next_cut, are cuts.
      if (e.level == level && stack.back().at == e.open && i >= next_cut) {
        e.cuts.push_back(i);
        next_cut = i + run_bytes;
      }
    }
  }
  return e;
}

// Strings full of backslash runs, quotes, brackets and commas, in arrays
// and objects nested a few levels deep.
std::string random_text(std::mt19937& rng) {
  // Arrays sit at depths 2 to 4, so a range can choose the outer array, a nested one or none.
  std::string text = "{\"a\":[";
  const auto string_value = [&] {
    std::string s = "\"";
    const int parts = static_cast<int>(rng() % 6);
    for (int p = 0; p < parts; ++p) {
      switch (rng() % 5) {
        case 0: s += std::string(2 + rng() % 4 * 2, '\\'); break;  // even: escapes only themselves
        case 1: s += "\\\""; break;
        // An odd run before the quote escapes it, so the string goes on.
        case 2: s += std::string(1 + rng() % 3 * 2, '\\') + "\""; break;  // the quote escaped
        // Brackets and a comma inside a string, which must not count.
        case 3: s += "[{,}]"; break;
        default: s += std::string(rng() % 70, 'x');
      }
    }
    return s + "\"";
  };
  for (int item = 0; item < 400; ++item) {
    if (item > 0) text += ',';
    switch (rng() % 4) {
      case 0: text += string_value(); break;
      case 1: text += "[" + string_value() + ",[1,2],{}]"; break;
      case 2: text += "{\"k\":" + string_value() + ",\"l\":[" + string_value() + "]}"; break;
      default: text += std::to_string(rng() % 100000);
    }
  }
  return text + "],\"b\":[[],[1]]}";
}

TEST(ArrayCutter, FindsWhatAByteByByteReadingFinds) {
  // A fixed seed makes every round repeatable.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(rng);
    const std::size_t run_bytes = 1 + rng() % 300;
    // A range starting at depth 1 to 3 lets the test choose early, late or never.
    const int lowest = 1 + static_cast<int>(rng() % 3), highest = lowest + static_cast<int>(rng() % 3);
    const Expected want = read_bytewise(text, run_bytes, lowest, highest);
    ArrayCutter cutter(run_bytes, lowest, highest);
    // Arriving in pieces of random sizes, then read to its end.
    std::string got;
    for (std::size_t at = 0; at < text.size();) {
      // Pieces of 1 to 200 bytes; feed gets the whole text so far each time, not only the new
      // piece.
      const std::size_t n = std::min(text.size() - at, std::size_t{1} + rng() % 200);
      got.append(text, at, n);
      cutter.feed(got);
      at += n;
    }
    cutter.finish(got);
    SCOPED_TRACE(text);
    ASSERT_EQ(cutter.lost(), want.lost);
    ASSERT_EQ(cutter.chosen(), want.level != 0);
    // Without a chosen array there is nothing more to compare.
    if (!cutter.chosen()) continue;
    EXPECT_EQ(cutter.parting().level, want.level);
    EXPECT_EQ(cutter.parting().open, want.open);
    EXPECT_EQ(cutter.parting().arrays_before, want.arrays_before);
    EXPECT_EQ(cutter.parting().cuts, want.cuts);
    EXPECT_EQ(cutter.closed(), want.closed);
    // close is compared only when the chosen array's closer was reached.
    if (want.closed) {
      EXPECT_EQ(cutter.parting().close, want.close);
    }
  }
}

TEST(ArrayCutter, GivesUpOnTextsThatDoNotNest) {
  // A closer of the wrong kind, a closer with nothing open, one closer too many, and '{' closed by
  // ']'.
  for (const std::string text : {"{\"a\":[1,2}", "]", "{\"a\":[1]}}", "{\"a\":[1,{]}"}) {
    ArrayCutter cutter(1, 1, 10);
    // The text is given through finish alone, with no feed before it.
    cutter.finish(text);
    EXPECT_TRUE(cutter.lost()) << text;
  }
}

}  // namespace
}  // namespace vorlane
