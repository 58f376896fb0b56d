// One command call from the page and its one-shot reply.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "call/page_channel.h"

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

// The one catch of a call's work: an exception that `work` lets out rejects
// the call with the exception's text, or with "<what> failed" when it is no
// std::exception. `what` names the call ("command network_fetch", "host
// service fs.fs_exists").
void reject_on_throw(const CommandReply& reply, const std::string& what, const std::function<void()>& work);

// Runs `work` as a task on the run time, under reject_on_throw. A task that
// ends without a reply rejects the call with "<what> ended without a reply":
// no call is left unanswered.
void spawn_call_task(CommandReply reply, std::string what, std::function<void()> work);

}  // namespace vorlane
