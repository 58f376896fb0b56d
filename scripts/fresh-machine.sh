#!/usr/bin/env bash
# Tries the README's two commands the way a newcomer meets them: on a new
# minimal Debian made with debootstrap, with only git, ca-certificates and
# (as the README says for a machine without a display) xvfb and xauth, a clone
# of this repository's current commit, as root in a clean environment.
# scripts/run.sh passes when the program and its aria2c run for 20 s (under
# xvfb-run), scripts/test.sh when it ends with "N passed, 0 failed".
#   scripts/fresh-machine.sh [bookworm|trixie]   (as root; the default is bookworm)
# The logs stay in build/fresh-machine/<release>/; the system is removed.
set -euo pipefail

release="${1:-bookworm}"
case "$release" in
  bookworm | trixie) ;;
  *)
    echo "usage: $0 [bookworm|trixie]" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: run as root (it uses debootstrap, chroot and mounts)" >&2
  exit 2
fi

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$ROOT" rev-parse HEAD)"
logs="$ROOT/build/fresh-machine/$release"
rm -rf "$logs"
mkdir -p "$logs"

say() { printf '\033[1m==> [%s] %s\033[0m\n' "$release" "$*" >&2; }
elapsed() { local s=$(($(date +%s) - $1)); printf '%d min %02d s' $((s / 60)) $((s % 60)); }

if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
  say "uncommitted changes are not tried: the clone is of commit ${commit:0:12}"
fi

if ! command -v debootstrap >/dev/null; then
  say "Installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends debootstrap
fi

# The Debian mirror and the security mirror this machine's apt uses.
source_uris() {
  local pattern=$1
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) print $i }'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }'
  } | grep -E "$pattern" | head -n1 || true
}
mirror="$(source_uris '/debian/?$')"
mirror="${mirror:-http://deb.debian.org/debian}"
mirror="${mirror%/}"
security="$(source_uris '/debian-security/?$')"
security="${security:-${mirror}-security}"
security="${security%/}"

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vorlane-fresh-$release.XXXXXX")"
target="$work/root"
mkdir "$target"
run_group=""

# The processes whose root is the new system: every one of them was started here.
inside_pids() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid="${link#/proc/}"
    pid="${pid%/root}"
    [ "$(readlink "$link" 2>/dev/null)" = "$target" ] && echo "$pid"
  done
  return 0
}

stop_inside() {
  local pids
  if [ -n "$run_group" ]; then kill -TERM -- "-$run_group" 2>/dev/null || true; fi
  run_group=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    pids="$(inside_pids)"
    [ -z "$pids" ] && return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    sleep 1
  done
  pids="$(inside_pids)"
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  sleep 1
}

cleanup() {
  stop_inside
  local mounts
  mounts="$(awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/mounts | sort -r)"
  if [ -n "$mounts" ]; then
    # shellcheck disable=SC2086
    umount -l $mounts 2>/dev/null || true
  fi
  if awk -v t="$target" '$2 == t || index($2, t "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    say "still mounted below $target; left in place"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
say "Making a minimal Debian $release in $target from $mirror"
if ! debootstrap --variant=minbase --include=ca-certificates,git "$release" "$target" "$mirror" >"$logs/debootstrap.log" 2>&1; then
  tail -n 20 "$logs/debootstrap.log" >&2
  say "debootstrap failed (log: $logs/debootstrap.log)"
  exit 1
fi

# Onto itself, so that the system is a mount point and unshare --mount works
# inside it; then the kernel's file systems, a fresh /dev/shm and a fresh,
# empty /tmp on the disk, as a minimal Debian 12 has it.
mount --bind "$target" "$target"
mount -t proc proc "$target/proc"
mount -t sysfs sysfs "$target/sys"
mount --rbind /dev "$target/dev"
mount --make-rslave "$target/dev"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$target/dev/shm"
mkdir -m 1777 "$work/tmp"
mount --bind "$work/tmp" "$target/tmp"

# Debian's standard hosts file, which debootstrap leaves out.
cat >"$target/etc/hosts" <<EOF
127.0.0.1	localhost
127.0.1.1	$(hostname)

# The following lines are desirable for IPv6 capable hosts
::1     localhost ip6-localhost ip6-loopback
ff02::1 ip6-allnodes
ff02::2 ip6-allrouters
EOF
cp /etc/resolv.conf "$target/etc/resolv.conf"

cat >"$target/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
EOF

# When this machine reaches the registries through a proxy that re-signs TLS,
# Debian's own CA list does not trust the answers: then the new system takes
# the certificates this machine added to its own list.
fingerprints() {
  local file=$1 pem
  awk -v dir="$work/split" 'BEGIN { system("mkdir -p " dir) }
    /-----BEGIN CERTIFICATE-----/ { n++; out = sprintf("%s/%05d.pem", dir, n) }
    n && out { print > out }
    /-----END CERTIFICATE-----/ { close(out); out = "" }' "$file"
  for pem in "$work/split"/*.pem; do
    [ -e "$pem" ] || continue
    printf '%s %s\n' "$(openssl x509 -in "$pem" -noout -fingerprint -sha256 | cut -d= -f2)" "$pem"
  done
}
verifies() {
  local bundle=$1
  openssl s_client -connect registry.npmjs.org:443 -servername registry.npmjs.org -CAfile "$bundle" \
    -verify_return_error </dev/null >/dev/null 2>&1
}
host_bundle=/etc/ssl/certs/ca-certificates.crt
if command -v openssl >/dev/null && [ -f "$host_bundle" ] && verifies "$host_bundle" &&
  ! verifies "$target/etc/ssl/certs/ca-certificates.crt"; then
  cat /usr/share/ca-certificates/mozilla/*.crt >"$work/debian-cas.pem"
  fingerprints "$work/debian-cas.pem" | cut -d' ' -f1 | sort -u >"$work/debian-cas.txt"
  rm -rf "$work/split"
  added=0
  while read -r fingerprint pem; do
    if ! grep -qxF "$fingerprint" "$work/debian-cas.txt"; then
      added=$((added + 1))
      cp "$pem" "$target/usr/local/share/ca-certificates/host-added-$added.crt"
    fi
  done < <(fingerprints "$host_bundle")
  rm -rf "$work/split"
  say "This machine reaches the registries through a TLS-intercepting proxy:" \
    "copied the $added CA certificate(s) it added to its own list into the new system"
  chroot "$target" update-ca-certificates >"$logs/ca-certificates.log" 2>&1
fi

say "Cloning commit ${commit:0:12} into /root/vorlane"
git clone --quiet --no-checkout "$ROOT" "$target/root/vorlane"
git -C "$target/root/vorlane" checkout --quiet --detach "$commit"

# A root login's environment on the new system, nothing of this one's.
inside() {
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LOGNAME=root \
    SHELL=/bin/bash TERM="${TERM:-dumb}" chroot "$target" bash -c "cd /root/vorlane && $1"
}

say "Installing xvfb and xauth as the README says for a machine without a display"
if ! inside 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y xvfb xauth' >"$logs/setup.log" 2>&1; then
  tail -n 20 "$logs/setup.log" >&2
  say "installing xvfb and xauth failed (log: $logs/setup.log)"
  exit 1
fi
say "The system is ready after $(elapsed "$started")"

# The descendants of a process, itself included.
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      for (pid in parent) {
        p = pid
        while (p != "" && p != root && p in parent && p != parent[p]) p = parent[p]
        if (p == root) print pid
      }
    }'
}
named() {
  local name=$1 pid
  shift
  for pid in "$@"; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && echo "$pid"
  done
  return 0
}

# run.sh: waits (up to an hour for the installs and the build) until the
# program and its aria2c are up, then for 20 s with both still running.
# The new system shares this machine's network, where aria2c's RPC port is
# fixed: runs side by side take turns here.
exec 9>/run/lock/vorlane-fresh-machine-run.lock
if ! flock -n 9; then
  say "Waiting for the other fresh-machine run's scripts/run.sh to end"
  flock 9
fi
say "scripts/run.sh under xvfb-run (log: $logs/run.log)"
run_started=$(date +%s)
setsid bash -c "$(declare -f inside); target='$target'; inside 'xvfb-run -a scripts/run.sh'" >"$logs/run.log" 2>&1 9>&- &
run_group=$!
run_result="did not start the program and its aria2c within an hour"
deadline=$((run_started + 3600))
program_seen=""
while [ "$(date +%s)" -lt "$deadline" ]; do
  if ! kill -0 "$run_group" 2>/dev/null; then
    run_result="ended before the program and its aria2c were up"
    break
  fi
  # shellcheck disable=SC2046
  program="$(named vorlane $(descendants "$run_group") | head -n1)"
  # shellcheck disable=SC2046
  aria2="$([ -z "$program" ] || named aria2c $(descendants "$program") | head -n1)"
  if [ -n "$program" ] && [ -z "$aria2" ]; then
    program_seen="${program_seen:-$(date +%s)}"
    if [ $(($(date +%s) - program_seen)) -ge 120 ]; then
      run_result="the program started, but not its aria2c within 2 minutes"
      if ss -ltn 'sport = :6801' 2>/dev/null | grep -q LISTEN; then
        run_result+=" (another process on this machine listens on aria2c's port 6801)"
      fi
      break
    fi
  fi
  if [ -n "$program" ] && [ -n "$aria2" ]; then
    up="$(elapsed "$run_started")"
    sleep 20
    if kill -0 "$program" 2>/dev/null && kill -0 "$aria2" 2>/dev/null; then
      run_result="PASS: the program and its aria2c up after $up and running 20 s later"
    else
      run_result="the program or its aria2c ended within 20 s of starting"
    fi
    break
  fi
  sleep 2
done
stop_inside
flock -u 9
case "$run_result" in PASS:*) ;; *) tail -n 30 "$logs/run.log" >&2 ;; esac
say "run.sh: $run_result"

say "scripts/test.sh (log: $logs/test.log)"
test_started=$(date +%s)
setsid bash -c "$(declare -f inside); target='$target'; inside 'scripts/test.sh'" >"$logs/test.log" 2>&1 &
run_group=$!
test_status=0
wait "$run_group" || test_status=$?
run_group=""
stop_inside
summary="$(sed 's/\x1b\[[0-9;]*m//g' "$logs/test.log" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n1 || true)"
if [ -n "$summary" ] && [ "$test_status" -eq 0 ] && [[ "$summary" == *" 0 failed" ]]; then
  test_result="PASS: $summary after $(elapsed "$test_started")"
else
  tail -n 40 "$logs/test.log" >&2
  test_result="${summary:-no summary line}, exit status $test_status after $(elapsed "$test_started")"
fi

say "Debian $release, commit ${commit:0:12}, $(elapsed "$started") in all:"
echo "run.sh:  $run_result"
echo "test.sh: $test_result"
[[ "$run_result" == PASS:* && "$test_result" == PASS:* ]]
