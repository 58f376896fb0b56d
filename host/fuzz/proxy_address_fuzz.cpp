// Proxy addresses, from a variable or the settings text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (const auto entry = vorlane::parse_proxy_address(input)) {
    if (entry->authority.empty()) std::abort();
  }
  (void)vorlane::proxy_scheme_prefix(input);
  // Below, the input is tried once as the settings text with no variables set, and once only as
  // HTTPS_PROXY.
  const vorlane::EnvironmentReader env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HTTPS_PROXY") return input;
    return std::nullopt;
  };
  (void)vorlane::collect_system_proxies(input, [](const char*) { return std::optional<std::string>(); });
  (void)vorlane::collect_system_proxies(std::nullopt, env);
  return 0;
}
