// A page channel for tests: keeps every reply it is given.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "call/command.h"

namespace vorlane {

struct Recorded {
  std::string id;
  bool ok;
  Json value;
};

class RecordingChannel : public PageChannel {
 public:
  void send_reply(const std::string& id, bool ok, Json value) override {
    std::lock_guard lock(mutex);
    replies.push_back({id, ok, std::move(value)});
  }
  void send_event(const std::string&, Json) override {}
  std::mutex mutex;
  std::vector<Recorded> replies;
};

}  // namespace vorlane
