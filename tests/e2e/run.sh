#!/usr/bin/env bash
# Runs a command (by default the end-to-end journeys) inside private network,
# mount and process namespaces: only the loopback interface, a hosts file that
# points the X, media, script and release-list hosts at 127.0.0.1, and a CA
# bundle that also trusts the run's test CA. Nothing outside the namespaces changes;
# the run's temporary files (HOMEs included) stay in one folder, removed at
# the end.
#   tests/e2e/run.sh [command...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"

if [ -n "${VORLANE_E2E_DIR:-}" ]; then
  work="$VORLANE_E2E_DIR"
else
  work="$(mktemp -d -t vorlane-e2e.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
fi
node "$here/harness/prepare.mjs" "$work"
export VORLANE_E2E_DIR="$work"
export VORLANE_TEST_CA_DIR="$work/ca"
# File names carry local times; the journeys compute them in the same zone.
export TZ="${VORLANE_E2E_TZ:-Asia/Shanghai}"
export VORLANE_E2E_RESULTS="${VORLANE_E2E_RESULTS:-$root/test-results/e2e}"
mkdir -p "$VORLANE_E2E_RESULTS" "$work/tmp"
export TMPDIR="$work/tmp"

if [ $# -eq 0 ]; then
  set -- npx vitest run -c tests/e2e/vitest.config.mjs
fi

unshare --net --mount --propagation private --pid --fork --mount-proc -- bash -c '
  set -euo pipefail
  ip link set lo up
  # A non-loopback address and a default route, both on lo: without them the
  # resolver (AI_ADDRCONFIG) and the web view count the machine as offline.
  ip addr add 10.254.254.254/32 dev lo
  ip route add default dev lo
  mount --bind "$VORLANE_E2E_DIR/hosts" /etc/hosts
  mount --bind "$VORLANE_TEST_CA_DIR/bundle.pem" /etc/ssl/certs/ca-certificates.crt
  export VORLANE_E2E_NAMESPACE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
' bash "$@"
