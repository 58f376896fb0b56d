// The URL parser: never crashes, and a serialised URL parses to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto parsed = vorlane::url::parse(input);
  if (parsed) {
    const std::string href = parsed.url->href();
    const auto again = vorlane::url::parse(href);
    if (!again || again.url->href() != href) std::abort();
    // The input as a reference against a base.
    static const auto base = vorlane::url::parse("http://user:pw@example.com:8080/a/b?q#f");
    (void)vorlane::url::parse(input, &*base.url);
  }
  return 0;
}
