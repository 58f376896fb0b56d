#include "network/streamed_json.h"

#include "network/parted_json.h"

namespace vorlane {
namespace {

// About two runs a worker for a body of 1 MB; the last to end keeps the
// others waiting for less.
constexpr std::size_t kRunBytes = 32 << 10;

}  // namespace

StreamedJson::StreamedJson(std::optional<std::size_t> announced, bool in_place)
    : cutter_(kRunBytes, 2, kDeepestPartedLevel),
      large_(announced && *announced >= kPartedJsonSize),
      in_place_(in_place) {}

void StreamedJson::before_append(const std::string& body, std::size_t length) {
  if (!in_place_ || body.capacity() - body.size() >= length) return;
  parts_.finish();
  in_place_ = false;
}

void StreamedJson::feed(std::string_view body) {
  if (work_pool_width() == 1) return;
  cutter_.feed(body);
  // A body is known to be large from its length, or once that much has come.
  if (!large_ && body.size() >= kPartedJsonSize) large_ = true;
  if (large_) start_runs(body);
}

void StreamedJson::start_runs(std::string_view body) {
  if (cutter_.lost() || !cutter_.chosen()) return;
  const ArrayParting& parting = cutter_.parting();
  const auto& cuts = parting.cuts;
  for (; started_ < cuts.size(); ++started_)
    start(body, started_ == 0 ? parting.open : cuts[started_ - 1], cuts[started_]);
  if (cutter_.closed() && started_ == cuts.size() && !cuts.empty()) {
    start(body, cuts.back(), parting.close);
    ++started_;
  }
}

void StreamedJson::start(std::string_view body, std::size_t from, std::size_t to) {
  Run& run = runs_.emplace_back();
  run.items = body.substr(from + 1, to - from - 1);
  // A copy of its own when the body may move as it grows.
  if (!in_place_) run.items = run.copy.assign(run.items);
  const int level = cutter_.parting().level;
  parts_.start([this, &run, level] {
    // A failure of any kind leaves the body to the other readers.
    try {
      if (!read_array_run(run.items, level, run.text)) failed_ = true;
    } catch (...) {
      failed_ = true;
    }
  });
}

std::optional<JsonText> StreamedJson::finish(std::string& body, std::string_view before) {
  if (work_pool_width() == 1) return std::nullopt;
  cutter_.finish(body);
  const ArrayParting& parting = cutter_.parting();
  const bool taken = !cutter_.lost() && cutter_.closed() && !parting.cuts.empty() && body.size() >= kPartedJsonSize &&
                     starts_an_object(body);
  if (taken) start_runs(body);
  parts_.finish();
  if (!taken || failed_ || started_ != parting.cuts.size() + 1) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(runs_.size());
  for (Run& run : runs_) texts.push_back(std::move(run.text));
  return join_parted(body, parting, texts, before);
}

}  // namespace vorlane
