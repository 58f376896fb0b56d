// Scripts the host adds to pages of the application origin.
#pragma once

#include <webkit2/webkit2.h>

#include "main/host_config.h"

namespace vorlane {

// The host's page script, and the freezing of Object.prototype when the
// configuration asks for it.
void add_page_scripts(WebKitUserContentManager* content, const HostConfig& config);

}  // namespace vorlane
