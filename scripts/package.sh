#!/usr/bin/env bash
# Builds the release program and writes build/package/vorlane_<version>_<arch>.deb.
source "$(dirname "$0")/lib/common.sh"
install_packages "${BUILD_PACKAGES[@]}" dpkg-dev
install_node_modules
build_front_end
build_host release -DCMAKE_BUILD_TYPE=Release -DVORLANE_AUTOMATION=OFF -DVORLANE_TESTS=OFF

log "Packaging"
rm -rf build/package
(cd build/release && cpack -G DEB -B "$ROOT/build/package" >/dev/null)
rm -rf build/package/_CPack_Packages
ls build/package/*.deb
