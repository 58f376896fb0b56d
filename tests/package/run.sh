#!/usr/bin/env bash
# Builds the Debian package, checks it and starts the program unpacked from
# it under Xvfb, offline (the program's update check and aria2c's fixed port
# stay in a network namespace of their own). Installs nothing on the machine.
#   tests/package/run.sh [vitest options]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/support/offline.sh dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  npx vitest run -c tests/package/vitest.config.mjs "$@"
