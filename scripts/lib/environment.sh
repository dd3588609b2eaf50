# shellcheck shell=bash
# Sourced by the scripts (with $root set to the repository): a private Wine
# prefix, quiet Wine, an X display for the tests' windows (a virtual one when
# none is at hand) and, for root, a tiny file system for the full-disk test.
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32
export LC_ALL=C.UTF-8

cleanups=()
run_cleanups() {
  for step in "${cleanups[@]}"; do eval "$step"; done
}
trap run_cleanups EXIT

# shellcheck source=scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb 1280x1024x24 || return 1
  cleanups+=("kill $xvfb_pid 2>/dev/null")
fi
cleanups+=("wineserver -k 2>/dev/null || true")

# A brand-new prefix takes many seconds to set up, and windows opened meanwhile
# fail; scripts that run the Windows build make it whole first (quick once made).
prepare_wine_prefix() {
  wineboot -i >/dev/null 2>&1 && wineserver -w
}

# mount_small_fs DIR: for root, a 256 KiB tmpfs at DIR for the full-disk test, unmounted at the end.
mount_small_fs() {
  [ "$(id -u)" -eq 0 ] && mkdir -p "$1" &&
    { mountpoint -q "$1" || mount -t tmpfs -o size=256k quimbly-small "$1" 2>/dev/null; } || return 1
  cleanups+=("umount '$1' 2>/dev/null || true")
}
mount_small_fs "$root/build/small-fs" && export QUIMBLY_SMALL_FS=$root/build/small-fs
