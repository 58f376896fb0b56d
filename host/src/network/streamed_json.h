// Reads a large JSON body while it arrives: the runs of its largest array go
// to the work pool as soon as each has come whole, and only the last of them
// and the rest of the body are left for when the body has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "network/array_cutter.h"
#include "network/work_pool.h"
#include "text/json_text.h"

namespace vorlane {

class StreamedJson {
 public:
  // `announced`: the body's length as its head gives it. With `in_place`,
  // the runs read the body where it is, as long as it does not move.
  StreamedJson(std::optional<std::size_t> announced, bool in_place);
  StreamedJson(const StreamedJson&) = delete;
  StreamedJson& operator=(const StreamedJson&) = delete;

  // Called before `length` more bytes are appended to `body`: when they
  // would move it, the runs that read it where it is are waited for.
  void before_append(const std::string& body, std::size_t length);

  // Reads what `body`, the whole body so far, holds past what was read.
  void feed(std::string_view body);

  // The body, now whole, after `before` in the host's form, as
  // json_object_text gives it; nothing when it does not take this way, and
  // `body` is then left as it was.
  std::optional<JsonText> finish(std::string& body, std::string_view before);

 private:
  struct Run {
    std::string copy;  // the items, unless they are read in place
    std::string_view items;
    std::string text;
  };

  // Starts the runs that have come whole and are not started yet.
  void start_runs(std::string_view body);
  void start(std::string_view body, std::size_t from, std::size_t to);

  ArrayCutter cutter_;
  bool large_;
  bool in_place_;
  std::deque<Run> runs_;  // where the parts write stays put
  std::size_t started_ = 0;
  std::atomic<bool> failed_{false};
  PartsInFlight parts_;  // last: it is ended first, and the runs with it
};

}  // namespace vorlane
