// The host side of the page bridge: reads the page's messages on the main
// thread and carries replies and events back, in the order they were sent.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "call/command.h"
#include "call/service_registry.h"
#include "shell/bridge_messages.h"

namespace vorlane {

using CommandHandler = std::function<void(CommandCall)>;

class PageBridge : public PageChannel, public std::enable_shared_from_this<PageBridge> {
 public:
  PageBridge(std::string window_label, CommandHandler commands, const ServiceRegistry& services);

  void attach(WebKitWebView* view);
  void detach();

  // One message text from the relay; main thread only.
  void on_page_message(const std::string& text);

  void send_reply(const std::string& id, bool ok, Json value) override;
  void send_reply_text(const std::string& id, JsonText value) override;
  void send_event(const std::string& event, Json payload) override;

 private:
  void post(MessageText message);
  void drain();

  std::string window_label_;
  CommandHandler commands_;
  const ServiceRegistry& services_;
  WebKitWebView* view_ = nullptr;  // main thread only
  std::mutex mutex_;
  std::deque<MessageText> outbox_;
  bool scheduled_ = false;
};

}  // namespace vorlane
