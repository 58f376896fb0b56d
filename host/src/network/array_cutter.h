// Follows a JSON text as it arrives and finds where the items of its first
// large array can be parted into runs, so that the runs can be read while
// the rest is still coming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "network/parted_json.h"

namespace vorlane {

class ArrayCutter {
 public:
  // Runs of at least `run_bytes` each, but the last; only arrays nested
  // `lowest_level` to `highest_level` deep (the outermost value is level 1)
  // are parted.
  ArrayCutter(std::size_t run_bytes, int lowest_level, int highest_level);

  // Reads what `text`, the whole text so far, holds past what was read.
  void feed(std::string_view text);
  // Reads the rest: `text` is whole.
  void finish(std::string_view text);

  // Where the text stopped making sense; nothing more is found.
  bool lost() const { return lost_; }
  // Whether an array was chosen, and whether it was closed.
  bool chosen() const { return parting_.level != 0; }
  bool closed() const { return closed_; }
  // The chosen array: its opening bracket, its commas that end the runs
  // found so far, its closing bracket once closed, its nesting and the
  // arrays that open before it in the text.
  const ArrayParting& parting() const { return parting_; }

 private:
  struct Open {
    bool array;
    std::size_t at;
    std::size_t arrays_before;
  };

  void block(const char* bytes, std::size_t base, std::size_t valid);
  // Looks for the commas that end runs among `commas`, the commas between two
  // brackets of the block at `base`.
  void commas_between(std::uint64_t commas, std::size_t base);
  bool done() const { return lost_ || closed_; }
  // Whether the innermost open container is the chosen array.
  bool chosen_on_top() const {
    return chosen() && static_cast<int>(stack_.size()) == parting_.level && stack_.back().at == parting_.open;
  }

  const std::size_t run_bytes_;
  const int lowest_level_, highest_level_;
  std::size_t read_ = 0;  // bytes read, whole blocks until the end
  bool in_string_ = false;
  bool escape_ = false;  // the next byte is escaped
  std::size_t arrays_ = 0;
  std::vector<Open> stack_;
  bool lost_ = false;
  ArrayParting parting_;
  std::size_t next_cut_ = 0;
  bool closed_ = false;
};

}  // namespace vorlane
