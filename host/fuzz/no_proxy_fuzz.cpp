// The bypass list: the input's first line is the list, the rest the host.
#include <cstdint>
#include <string>

#include "network/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string list = input.substr(0, newline);
  const std::string host = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  (void)vorlane::NoProxy::from_text(list).contains(host);
  return 0;
}
