// The pieces of reading a large JSON body side by side: the items of its
// largest array in runs, each a JSON text of its own, and the rest of the
// body with that array left empty, into whose place the runs' texts go.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_text.h"

namespace vorlane {

// Below this, a body is read in one piece.
constexpr std::size_t kPartedJsonSize = 256 << 10;

// Arrays nested deeper are not parted, so that the runs' depth limits stay
// far from the body's.
constexpr int kDeepestPartedLevel = 100;

// The array whose items go in runs.
struct ArrayParting {
  std::size_t open = 0, close = 0;  // its brackets
  std::vector<std::size_t> cuts;    // the commas that end all runs but the last
  std::size_t arrays_before = 0;    // the arrays that open before it
  int level = 0;                    // its nesting, itself included; the outermost value is 1
};

// Whether the body, after white space, begins an object.
bool starts_an_object(std::string_view body);

// Reads `items`, one run of the items of an array at `level`, and writes
// them, with commas and without brackets, into `out`. False when they do
// not read or are none.
bool read_array_run(std::string_view items, int level, std::string& out);

// The body after `before` in the host's form, its array's items written from
// `runs`, the texts of its runs in order. Nothing when the rest of the body
// does not read; `body`, whose memory takes the result, is then left as it
// was.
std::optional<JsonText> join_parted(std::string& body, const ArrayParting& parting,
                                    const std::vector<std::string>& runs, std::string_view before);

}  // namespace vorlane
