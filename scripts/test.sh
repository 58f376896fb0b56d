#!/usr/bin/env bash
# Builds everything and runs every test; ends with "N passed, N failed".
source "$(dirname "$0")/lib/common.sh"
# The tests look for windows and files by Chinese names: without a UTF-8
# locale (as a minimal system has none) they run in C.UTF-8, which Debian
# always has.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_all
build_fuzz

RESULTS="$ROOT/test-results"
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
status=0

log "Checks: formatting, lint and types"
scripts/check.sh "$RESULTS/check.json" || status=1

log "C++ unit tests"
ctest --test-dir build/test --output-on-failure --output-junit "$RESULTS/ctest.xml" -j "$(nproc)" || status=1

log "Front-end unit tests"
npx vitest run --reporter=default --reporter=json --outputFile.json="$RESULTS/vitest-unit.json" || status=1

log "Download pipeline against a real aria2c, in a network namespace of its own"
# aria2c's RPC port is fixed (6801): a private network namespace keeps these
# runs apart from any other aria2c on the machine, and a private process
# namespace ends every aria2c they started when the run ends.
unshare --net --pid --fork -- sh -c 'ip link set lo up && npx vitest run -c web/download/vitest.aria2.config.ts \
  --reporter=default --reporter=json --outputFile.json="$1"' sh "$RESULTS/vitest-aria2.json" || status=1

log "Integration tests of the host under Xvfb, offline"
# The HTTPS tests trust a test CA inside a private mount namespace only.
VORLANE_TEST_CA_DIR="$(mktemp -d -t vorlane-test-ca.XXXXXX)"
export VORLANE_TEST_CA_DIR
trap 'rm -rf "$VORLANE_TEST_CA_DIR"' EXIT
tests/support/offline.sh tests/support/servers/with-test-ca.sh dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  npx vitest run -c tests/integration/vitest.config.mjs \
  --reporter=default --reporter=json --outputFile.json="$RESULTS/vitest-integration.json" || status=1

log "End-to-end journeys: the real program against a stand-in X service, in namespaces of their own"
# Screenshots of every page go to test-results/e2e/screenshots.
# dbus-run-session is the namespace's first process and so reaps every orphan,
# a line each; those lines are left out.
{ tests/e2e/run.sh npx vitest run -c tests/e2e/vitest.config.mjs \
  --reporter=default --reporter=json --outputFile.json="$RESULTS/vitest-e2e.json" 2>&1 >&3 3>&- |
  sed -u '/^dbus-run-session: ignoring unknown child process/d' >&2; } 3>&1 || status=1

log "The Debian package: built, checked, and started unpacked under Xvfb, offline"
tests/package/run.sh --reporter=default --reporter=json --outputFile.json="$RESULTS/vitest-package.json" || status=1

node scripts/lib/summarize.mjs "$RESULTS/check.json" "$RESULTS/ctest.xml" "$RESULTS/vitest-unit.json" "$RESULTS/vitest-aria2.json" \
  "$RESULTS/vitest-integration.json" "$RESULTS/vitest-e2e.json" "$RESULTS/vitest-package.json" \
  || status=1
exit $status
