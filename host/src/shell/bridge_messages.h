// The texts the page bridge sends: each message as JSON text, and the script
// that hands a batch of them to the page's relay.
#pragma once

#include <string>
#include <string_view>

#include "main/command.h"

namespace vorlane {

// {"id", "ok", "type": "reply", "value" or "error"}.
std::string reply_message(const std::string& id, bool ok, Json value);
// The same for a resolving reply whose value is JSON text already.
std::string reply_message(const std::string& id, JsonText value);
// {"event", "payload", "type": "event"}.
std::string event_message(const std::string& event, Json payload);

// Appends the relay call that delivers one message text, as a string.
void append_delivery(std::string& script, std::string_view message);

}  // namespace vorlane
