// Where replies and events for the page go. The shell's bridge is the real
// one; tests use their own.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "text/json_text.h"

namespace vorlane {

using Json = nlohmann::json;

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send_reply(const std::string& id, bool ok, Json value) = 0;
  virtual void send_event(const std::string& event, Json payload) = 0;
  // A resolving reply whose value is already JSON text; a channel that
  // carries text can take it as it is.
  virtual void send_reply_text(const std::string& id, JsonText value) { send_reply(id, true, Json::parse(value.text)); }
};

}  // namespace vorlane
