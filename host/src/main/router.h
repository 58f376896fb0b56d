// The host's one handler of command calls from the page.
#pragma once

#include <string>
#include <string_view>

#include "call/command.h"

namespace vorlane {

enum class RouteKind { SystemProxyUrl, Fetch, NotFound };

// Exact, byte-for-byte match of the two command names.
RouteKind route_for(std::string_view command);

// "command {} not found" with the name as sent in place of the braces.
std::string command_not_found_text(std::string_view command);

// Runs on the main thread; starts the command's task or rejects at once.
void command_router(CommandCall call);

}  // namespace vorlane
