/*
 * Throws std::invalid_argument, carrying the parser's error text or the scheme reason, for a text
 * that does not parse or whose scheme is neither http nor https.
 */
#include "main/server_address.h"

#include <stdexcept>

#include "url/url.h"

namespace vorlane {

void check_server_address(const std::string& url) {
  const auto parsed = url::parse(url);
  if (!parsed) throw std::invalid_argument(std::string("not a URL (") + url::error_text(parsed.error) + "): " + url);
  if (parsed.url->scheme != "http" && parsed.url->scheme != "https")
    throw std::invalid_argument("not an http or https URL: " + url);
}

}  // namespace vorlane
