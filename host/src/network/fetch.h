// The network_fetch command: one HTTP request with the user's proxy choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "network/system_proxy.h"
#include "text/json_text.h"

namespace vorlane {

struct FetchRequest {
  std::string method;
  std::string url;
  std::string body;
  bool enable_proxy = false;
  std::string proxy_url;  // empty: the system proxy
  std::map<std::string, std::string> headers;
  std::string response_type;
};

struct Response {
  std::uint16_t status = 0;
  std::map<std::string, std::vector<std::string>> headers;  // lower-case names
  JsonText body;  // the reply's beginning, {"body":, and then a string, an object or an array of byte values
};

// A response, or the one failure text.
struct FetchResult {
  std::optional<Response> response;
  std::string error;
};

extern const char* const kClientBuildFailedText;

// How long a transfer may go without progress: connecting (the name, TCP,
// a proxy's tunnel and TLS), and then the longest wait for the next byte,
// from the request on. A body that keeps coming is never cut.
struct FetchLimits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds stall{60'000};
};

// The limits of this build. The test build takes shorter ones, in
// milliseconds, from VORLANE_TEST_CONNECT_LIMIT_MS and
// VORLANE_TEST_STALL_LIMIT_MS.
FetchLimits fetch_limits();

FetchResult network_fetch(const FetchRequest& request, const SystemProxyContext& context,
                          const FetchLimits& limits = {});

// The JSON object of a response: body, headers, status. The body's text
// already holds what comes before it.
JsonText serialize_response(Response response);

}  // namespace vorlane
