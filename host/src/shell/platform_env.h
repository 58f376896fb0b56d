// Environment the GTK and WebKit libraries need, set before they start.
#pragma once

namespace vorlane {

void prepare_platform_environment();

}  // namespace vorlane
