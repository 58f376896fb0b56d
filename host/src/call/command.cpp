/*
 * Each copy of a CommandReply shares one State holding the channel, the call id and an atomic used
 * flag, so whichever copy answers first consumes them all. spawn_call_task runs a call's work on
 * the task run time under reject_on_throw.
 */
#include "call/command.h"

#include <atomic>
#include <exception>

#include "call/task_runtime.h"

namespace vorlane {

struct CommandReply::State {
  std::shared_ptr<PageChannel> channel;
  std::string id;
  std::atomic<bool> used{false};
};

CommandReply::CommandReply(std::shared_ptr<PageChannel> channel, std::string id) : state_(std::make_shared<State>()) {
  state_->channel = std::move(channel);
  state_->id = std::move(id);
}

void CommandReply::resolve(Json value) const {
  // exchange reads and sets the flag in one step, so of racing callers only the first sends.
  if (state_->used.exchange(true)) return;
  state_->channel->send_reply(state_->id, true, std::move(value));
}

void CommandReply::resolve(JsonText value) const {
  if (state_->used.exchange(true)) return;
  state_->channel->send_reply_text(state_->id, std::move(value));
}

void CommandReply::reject(const std::string& text) const {
  if (state_->used.exchange(true)) return;
  state_->channel->send_reply(state_->id, false, Json(text));
}

bool CommandReply::used() const { return state_->used.load(); }

void reject_on_throw(const CommandReply& reply, const std::string& what, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject(what + " failed");
  }
}

void spawn_call_task(CommandReply reply, std::string what, std::function<void()> work) {
  spawn_task([reply = std::move(reply), what = std::move(what), work = std::move(work)] {
    reject_on_throw(reply, what, work);
    // used() is read once work returns, so a reply left for a later answer is rejected here first.
    if (!reply.used()) reply.reject(what + " ended without a reply");
  });
}

}  // namespace vorlane
