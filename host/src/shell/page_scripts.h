// Scripts the host adds to pages of the application origin.
#pragma once

#include <webkit2/webkit2.h>

namespace vorlane {

void add_page_scripts(WebKitUserContentManager* content);

}  // namespace vorlane
