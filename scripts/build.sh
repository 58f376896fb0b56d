#!/usr/bin/env bash
# Installs what is missing and builds build/release/vorlane and build/test/vorlane.
source "$(dirname "$0")/lib/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build_all
