/*
 * Dispatches a call by exact command name: each of the two network commands goes to
 * spawn_call_task with a copy of the reply and a task that runs it, and any other name is rejected
 * at once with the not-found text.
 */
#include "main/router.h"

#include <memory>

#include "network/commands.h"

namespace vorlane {

RouteKind route_for(std::string_view command) {
  if (command == "network_get_system_proxy_url") return RouteKind::SystemProxyUrl;
  if (command == "network_fetch") return RouteKind::Fetch;
  return RouteKind::NotFound;
}

std::string command_not_found_text(std::string_view command) {
  std::string text = "command ";
  text += command;
  text += " not found";
  return text;
}

void command_router(CommandCall call) {
  switch (route_for(call.command)) {
    case RouteKind::SystemProxyUrl: {
      CommandReply reply = call.reply;
      // Keeps only the reply; the arguments are dropped before the task starts, since this command
      // reads none.
      call = CommandCall{{}, {}, {}, reply};  // the arguments go unread
      spawn_call_task(reply, "command network_get_system_proxy_url",
                      [reply] { invoke_network_get_system_proxy_url(reply); });
      return;
    }
    case RouteKind::Fetch: {
      // std::function needs a copyable callable; the call moves in through a shared box.
      CommandReply reply = call.reply;
      auto box = std::make_shared<CommandCall>(std::move(call));
      spawn_call_task(std::move(reply), "command network_fetch", [box] { invoke_network_fetch(std::move(*box)); });
      return;
    }
    case RouteKind::NotFound: call.reply.reject(command_not_found_text(call.command)); return;
  }
}

}  // namespace vorlane
