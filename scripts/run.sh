#!/usr/bin/env bash
# Builds the release program and starts it.
source "$(dirname "$0")/lib/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build_release
log "Starting build/release/vorlane"
exec build/release/vorlane
