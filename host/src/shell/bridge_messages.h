// The texts the page bridge sends: each message as JSON text, and the script
// that hands a batch of them to the page's relay.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "call/command.h"

namespace vorlane {

// A message's text as its pieces in order. A reply's value stays in the
// buffer its command wrote it in, so a large one is not moved to make room
// for the envelope.
struct MessageText {
  std::string head;
  std::string value;
  std::string_view tail;

  std::array<std::string_view, 3> pieces() const { return {head, value, tail}; }
  std::size_t size() const { return head.size() + value.size() + tail.size(); }
  std::string joined() const;
};

// {"id", "ok", "type": "reply", "value" or "error"}.
MessageText reply_message(const std::string& id, bool ok, Json value);
// The same for a resolving reply whose value is JSON text already.
MessageText reply_message(const std::string& id, JsonText value);
// {"event", "payload", "type": "event"}.
MessageText event_message(const std::string& event, Json payload);

// Appends the relay call that delivers one message text, as a string.
void append_delivery(std::string& script, const MessageText& message);
void append_delivery(std::string& script, std::string_view message);

}  // namespace vorlane
