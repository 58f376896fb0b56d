// The clipboard family. It runs on the main thread, as GTK requires.
#pragma once

#include "shell/services.h"

namespace vorlane {

ServiceFamily clipboard_family();

}  // namespace vorlane
