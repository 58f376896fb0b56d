// Follows a JSON text as it arrives and finds where the items of its first
// large array can be parted into runs, so that the runs can be read while
// the rest is still coming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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
  // Whether an array was chosen: its opening bracket, and its commas that
  // end the runs found so far.
  bool chosen() const { return level_ != 0; }
  std::size_t open() const { return open_; }
  const std::vector<std::size_t>& cuts() const { return cuts_; }
  // Whether the chosen array was closed, at close().
  bool closed() const { return closed_; }
  std::size_t close() const { return close_; }
  // How many containers the array is nested in, itself included.
  int level() const { return level_; }
  // The arrays that open before it in the text.
  std::size_t arrays_before() const { return arrays_before_; }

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

  const std::size_t run_bytes_;
  const int lowest_level_, highest_level_;
  std::size_t read_ = 0;  // bytes read, whole blocks until the end
  bool in_string_ = false;
  bool escape_ = false;  // the next byte is escaped
  std::size_t arrays_ = 0;
  std::vector<Open> stack_;
  bool lost_ = false;
  int level_ = 0;
  std::size_t open_ = 0, close_ = 0, arrays_before_ = 0, next_cut_ = 0;
  bool closed_ = false;
  std::vector<std::size_t> cuts_;
};

}  // namespace vorlane
