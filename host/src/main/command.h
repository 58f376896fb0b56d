// One command call from the page and its one-shot reply.
#pragma once

#include <memory>
#include <string>

#include "shell/page_channel.h"

namespace vorlane {

// Bound to the page's callbacks of one call. The first resolve or reject
// consumes it; later uses do nothing. Safe to use from any thread.
class CommandReply {
 public:
  CommandReply(std::shared_ptr<PageChannel> channel, std::string id);

  void resolve(Json value) const;
  void resolve(JsonText value) const;
  void reject(const std::string& text) const;
  bool used() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct WindowRef {
  std::string label;
};

struct CommandCall {
  std::string command;
  Json arguments;  // always an object
  WindowRef window;
  CommandReply reply;
};

}  // namespace vorlane
