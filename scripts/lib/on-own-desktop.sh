#!/usr/bin/env bash
# on-own-desktop.sh SHARDS INDEX COMMAND...: runs COMMAND, a Windows test
# program under Wine, on a desktop of its own: an X server of its own and a
# copy of the prepared Wine prefix ($WINEPREFIX), so that its windows, the
# foreground window, the keyboard and the mouse are nobody else's and such runs
# can go side by side. GoogleTest runs part INDEX (from 0) of SHARDS of the cases.
# ctest runs it for the Windows build's window tests. Installs nothing.
set -uo pipefail
# shellcheck source=scripts/lib/help.sh
source "$(dirname "$0")/help.sh"
shards=$1 index=$2
shift 2
# shellcheck source=scripts/lib/xvfb.sh
source "$(dirname "$0")/xvfb.sh"

private=$(mktemp -d /tmp/quimbly-desktop.XXXXXX) || exit 1
xvfb_pid=
finish() {
  WINEPREFIX=$private/prefix wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$private"
}
trap finish EXIT
start_xvfb 1280x1024x24 || exit 1

made=${WINEPREFIX:-$HOME/.wine}
export WINEPREFIX=$private/prefix
if [ -f "$made/system.reg" ]; then
  # Not the temporary files: the other tests, in the made prefix, make and remove theirs meanwhile,
  # and a folder they change as it is read (tar's status 1) is copied as it was found.
  mkdir "$WINEPREFIX" || exit 1
  tar -C "$made" --exclude='./drive_c/users/*/Temp/*' --warning=no-file-changed -cf - . | tar -C "$WINEPREFIX" -xf -
  statuses=("${PIPESTATUS[@]}")
  [ "${statuses[0]}" -le 1 ] && [ "${statuses[1]}" -eq 0 ] || exit 1
else  # none made yet: a new one, whole before the first window opens
  wineboot -i >/dev/null 2>&1 && wineserver -w || exit 1
fi
GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$index "$@"
