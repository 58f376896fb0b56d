/*
 * Supplies an empty asset table, so tests build without embedded assets.
 */
#include "main/assets.h"

namespace vorlane {

AssetTable embedded_assets() { return AssetTable({}); }

}  // namespace vorlane
