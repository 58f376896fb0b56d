#!/usr/bin/env bash
# Runs a command in a private mount namespace in which the system CA bundle
# also trusts a test CA (made in $VORLANE_TEST_CA_DIR, or a new folder).
# The machine's own trust store is left as it is. Where no mount namespace
# can be made, the command runs as it is and the HTTPS tests skip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="${VORLANE_TEST_CA_DIR:-$(mktemp -d -t vorlane-test-ca.XXXXXX)}"
node "$here/test-ca.mjs" "$dir"
export VORLANE_TEST_CA_DIR="$dir"
bundle=/etc/ssl/certs/ca-certificates.crt
if [ -f "$bundle" ] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private -- bash -c '
    mount --bind "$VORLANE_TEST_CA_DIR/bundle.pem" '"$bundle"' && exec "$@"' bash "$@"
fi
echo "with-test-ca: no private mount namespace here; the HTTPS tests will skip" >&2
exec "$@"
