/*
 * PageBridge turns page messages into command or service calls, and queues the replies and events
 * those calls send back for delivery on the main loop. post may be called from any thread: it
 * appends under the mutex and schedules at most one idle drain at a time. The drain swaps out the
 * whole queue and evaluates one script of relay calls in the bridge world, keeping the order of
 * sending.
 */
#include "shell/bridge.h"

#include <iostream>

#include "shell/bridge_messages.h"
#include "shell/relay_script.h"

namespace vorlane {

PageBridge::PageBridge(std::string window_label, CommandHandler commands, const ServiceRegistry& services)
    : window_label_(std::move(window_label)), commands_(std::move(commands)), services_(services) {}

void PageBridge::attach(WebKitWebView* view) { view_ = view; }

void PageBridge::detach() { view_ = nullptr; }

void PageBridge::on_page_message(const std::string& text) {
  // Parsing without exceptions gives a discarded value for bad JSON, which fails is_object, so
  // unparsable text is only logged here.
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_string()) {
    std::cerr << "bridge: ignoring a malformed page message" << std::endl;
    return;
  }
  const std::string id = message["id"].get<std::string>();
  // The reply keeps the bridge through a shared pointer and carries the id the page matches
  // replies by.
  CommandReply reply(shared_from_this(), id);
  // Missing or non-object args become an empty object, so handlers always receive an object.
  Json args = message.contains("args") && message["args"].is_object() ? std::move(message["args"]) : Json::object();
  // A missing or non-string member reads as an empty string, so a message without a kind is
  // rejected as an unknown kind.
  const auto text_member = [&](const char* name) -> std::string {
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = text_member("kind");
  if (kind == "command") {
    commands_(CommandCall{text_member("command"), std::move(args), WindowRef{window_label_}, reply});
  } else if (kind == "service") {
    services_.dispatch(
        ServiceCall{text_member("family"), text_member("service"), std::move(args), reply, shared_from_this()});
  } else {
    reply.reject("unknown bridge message kind: " + kind);
  }
}

void PageBridge::send_reply(const std::string& id, bool ok, Json value) {
  post(reply_message(id, ok, std::move(value)));
}

void PageBridge::send_reply_text(const std::string& id, JsonText value) { post(reply_message(id, std::move(value))); }

void PageBridge::send_event(const std::string& event, Json payload) { post(event_message(event, std::move(payload))); }

void PageBridge::post(MessageText message) {
  std::lock_guard lock(mutex_);
  outbox_.push_back(std::move(message));
  // Only the first message since the last drain schedules one; later ones join the same batch.
  if (scheduled_) return;
  scheduled_ = true;
  // The idle source owns this heap shared pointer, keeping the bridge alive until drain runs; the
  // destroy notify frees it.
  auto* self = new std::shared_ptr<PageBridge>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<PageBridge>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<PageBridge>*>(data); });
}

void PageBridge::drain() {
  std::deque<MessageText> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(outbox_);
    // Cleared under the same lock as the swap, so any post after it schedules a new drain instead
    // of waiting unsent.
    scheduled_ = false;
  }
  // The batch has already left the queue, so messages drained while no view is attached are
  // dropped, not kept.
  if (view_ == nullptr || batch.empty()) return;
  std::string script;
  for (const MessageText& message : batch) append_delivery(script, message);
  // No callback is given, so the script's result and any error in it go unobserved.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace vorlane
