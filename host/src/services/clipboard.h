// The clipboard family. It runs on the main thread, as GTK requires.
#pragma once

#include "call/service_registry.h"

namespace vorlane {

ServiceFamily clipboard_family();

}  // namespace vorlane
