#!/usr/bin/env bash
# Runs a command in a private mount namespace in which the system CA bundle
# also trusts a test CA (made in $VORLANE_TEST_CA_DIR, or a new folder).
# The machine's own trust store is left as it is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="${VORLANE_TEST_CA_DIR:-$(mktemp -d /tmp/vorlane-test-ca.XXXXXX)}"
node "$here/test-ca.mjs" "$dir"
export VORLANE_TEST_CA_DIR="$dir"
exec unshare --mount --propagation private -- bash -c '
  mount --bind "$VORLANE_TEST_CA_DIR/bundle.pem" /etc/ssl/certs/ca-certificates.crt && exec "$@"' bash "$@"
