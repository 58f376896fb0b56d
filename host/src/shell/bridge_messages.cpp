#include "shell/bridge_messages.h"

#include <simdjson.h>

#include <algorithm>

#include "text/escape.h"

namespace vorlane {
namespace {

// Texts that are not UTF-8 reach the page with replacement characters
// rather than failing the whole message.
std::string message_text(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What a template literal escapes: the backquote, the backslash, the dollar
// sign (of "${") and the control bytes (a raw carriage return would be read
// as a line feed).
constexpr EscapeRule make_template_rule() {
  EscapeRule rule{{'`', '\\', '$'}, {}};
  for (int c = 0; c < 0x20; ++c) rule.letters[c] = 'u';
  rule.letters['`'] = '`';
  rule.letters['\\'] = '\\';
  rule.letters['$'] = '$';
  return rule;
}
constexpr EscapeRule kTemplateRule = make_template_rule();

}  // namespace

std::string reply_message(const std::string& id, bool ok, Json value) {
  Json message = {{"type", "reply"}, {"id", id}, {"ok", ok}};
  message[ok ? "value" : "error"] = std::move(value);
  return message_text(message);
}

std::string reply_message(const std::string& id, JsonText value) {
  std::string before = "{\"id\":";
  append_json_string(before, id);
  before += ",\"ok\":true,\"type\":\"reply\",\"value\":";
  return surround(before, std::move(value.text), "}");
}

std::string event_message(const std::string& event, Json payload) {
  return message_text(Json{{"type", "event"}, {"event", event}, {"payload", std::move(payload)}});
}

void append_delivery(std::string& script, std::string_view message) {
  if (!simdjson::validate_utf8(message.data(), message.size())) {
    // As a JSON string, which replaces what is not UTF-8.
    JsonWriter out(std::move(script));
    out.raw("__vorlaneDeliver(");
    out.string(message);
    out.raw(");\n");
    script = out.take();
    return;
  }
  // A template literal: of a JSON text, it escapes hardly anything (a
  // string literal would escape every quotation mark). Its value is the
  // message text itself.
  static constexpr std::string_view open = "__vorlaneDeliver(`", close = "`);\n";
  const std::size_t start = script.size();
  script.resize(start + open.size() + escaped_size_bound(message, kTemplateRule) + close.size() + 16);
  char* p = script.data() + start;
  p = std::copy(open.begin(), open.end(), p);
  p = write_escaped(p, message, kTemplateRule);
  p = std::copy(close.begin(), close.end(), p);
  script.resize(static_cast<std::size_t>(p - script.data()));
}

}  // namespace vorlane
