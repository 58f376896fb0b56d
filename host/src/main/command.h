// One command call from the page and its one-shot reply.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "text/json_text.h"

namespace vorlane {

using Json = nlohmann::json;

// Where replies and events for the page go. The shell's bridge is the real
// one; tests use their own.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send_reply(const std::string& id, bool ok, Json value) = 0;
  virtual void send_event(const std::string& event, Json payload) = 0;
  // A resolving reply whose value is already JSON text; a channel that
  // carries text can take it as it is.
  virtual void send_reply_text(const std::string& id, JsonText value) {
    send_reply(id, true, Json::parse(value.text));
  }
};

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
