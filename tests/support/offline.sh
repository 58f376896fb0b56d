#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so
# nothing the program under test sends (its update check, say) leaves the
# machine, and its fixed ports never meet another run's.
set -euo pipefail
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
