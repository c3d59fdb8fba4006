#!/usr/bin/env bash
# apt_install.sh [--update] PACKAGE...: installs those of the Debian packages that are missing, as
# root or with sudo; --update reads the package lists anew even when none is missing (after a new
# sources file). When another apt holds its lock (unattended-upgrades does), it waits for it, 10
# minutes at the most.
set -euo pipefail

update=0
[ "${1:-}" = --update ] && { update=1; shift; }
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || [ $update -eq 1 ] || exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
lock_wait=600
# apt-get, waiting for another apt's lock. DPkg::Lock::Timeout covers only the dpkg lock; apt-get
# update's lock of the package lists and the lock of the download folder fail at once while held,
# so a run that failed on one of those is tried again until the same time is up. The messages are
# read in English (LC_ALL=C).
apt_get() {
  local until=$((SECONDS + lock_wait)) err status
  err=$(mktemp)
  while true; do
    status=0
    "${as_root[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=$lock_wait "$@" 2>"$err" || status=$?
    cat "$err" >&2
    if [ $status -eq 0 ] || ! grep -q "Could not get lock" "$err" || [ $SECONDS -ge $until ]; then
      rm -f "$err"
      return $status
    fi
    echo "setup: another apt holds its lock; trying again in 5 s" >&2
    sleep 5
  done
}

[ ${#missing[@]} -eq 0 ] || echo "setup: installing ${missing[*]}"
apt_get update -q
[ ${#missing[@]} -gt 0 ] || exit 0
apt_get install -y -q "${missing[@]}"
