#include "shell/page_scripts.h"

namespace vorlane {

void add_page_scripts(WebKitUserContentManager* /*content*/) {}

}  // namespace vorlane
