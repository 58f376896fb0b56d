#include "main/server_address.h"

#include <stdexcept>

namespace vorlane {

void check_server_address(const std::string& url) {
  const std::size_t sep = url.find("://");
  const std::string scheme = sep == std::string::npos ? "" : url.substr(0, sep);
  if (scheme != "http" && scheme != "https") throw std::invalid_argument("not an http or https URL: " + url);
  const std::string rest = url.substr(sep + 3);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) throw std::invalid_argument("URL without a host: " + url);
}

}  // namespace vorlane
