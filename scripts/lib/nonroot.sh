# shellcheck shell=bash
# Sourced by scripts/test (as root, after environment.sh): runs the file-access,
# pass, fault and intake suites of both builds once more as a normal user, who,
# unlike root, is refused by permission bits. The reports go to
# build/nonroot/{native,win32}/; the user's Wine prefix is its own, in its home.
# The user is made for the run and removed at its end (remove_nonroot_user), home and all.
nonroot_user=quimbly-test
nonroot_suites=(text/text_tests files/files_tests work/work_tests work/pass_fault_tests)

# The suites are copied to a folder of the user's own, since the checkout may lie
# where the user can't go (under /root, say); the reports are copied back.
# shellcheck disable=SC2154  # $root: the repository, set by scripts/test
run_nonroot_suites() {
  local out=$root/build/nonroot stage home
  id -u "$nonroot_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$nonroot_user" || return 1
  home=$(getent passwd "$nonroot_user" | cut -d: -f6)
  rm -rf "$out/native" "$out/win32" && mkdir -p "$out/native" "$out/win32" || return 1
  stage=$(mktemp -d /tmp/quimbly-nonroot.XXXXXX) && chmod 755 "$stage" || return 1
  mkdir -p "$stage/native" "$stage/win32" "$stage/tmp" "$stage/small-fs"
  local suite
  for suite in "${nonroot_suites[@]}"; do
    cp "$root/build/native/tests/$suite" "$stage/native/" && cp "$root/build/win32/tests/$suite.exe" "$stage/win32/" ||
      return 1
  done
  chown -R "$nonroot_user:" "$stage"
  # The full-disk test's small file system, the user's own.
  local small_fs=""
  mount -t tmpfs -o "size=256k,uid=$(id -u "$nonroot_user"),gid=$(id -g "$nonroot_user")" quimbly-small-user \
    "$stage/small-fs" 2>/dev/null && small_fs=$stage/small-fs
  local as_user=(runuser -u "$nonroot_user" -- env HOME="$home" TMPDIR="$stage/tmp" DISPLAY="${DISPLAY:-}"
                 QUIMBLY_SMALL_FS="$small_fs"
                 WINEPREFIX="$home/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=")
  # From a folder of the user's own too: a death test starts again in the folder it was started in.
  local status=0 name here=$PWD
  cd "$stage" || return 1
  for suite in "${nonroot_suites[@]}"; do
    name=${suite#*/}
    "${as_user[@]}" "$stage/native/$name" --gtest_output="xml:$stage/native/$name.xml" || status=1
  done
  # The user's own prefix, fully made before the first suite
  # runs in it. One server serves the suites, one after another, until the end:
  # a suite started just as the server was ending by itself, the last one gone,
  # failed with "Connection reset by peer". (Not so under ctest, which waits for
  # each test's output to close, and Wine's own processes would hold it open.)
  "${as_user[@]}" sh -c 'wineboot -i && wineserver -w && wineserver -p' >/dev/null 2>&1 || status=1
  for suite in "${nonroot_suites[@]}"; do
    name=${suite#*/}
    "${as_user[@]}" wine "$stage/win32/$name.exe" --gtest_output="xml:Z:$stage/win32/$name.xml" || status=1
  done
  "${as_user[@]}" wineserver -k 2>/dev/null
  cd "$here" || return 1
  cp "$stage"/native/*.xml "$out/native/" 2>/dev/null
  cp "$stage"/win32/*.xml "$out/win32/" 2>/dev/null
  [ -n "$small_fs" ] && umount "$small_fs"
  rm -rf "$stage"
  return "$status"
}

remove_nonroot_user() {
  ! id -u "$nonroot_user" >/dev/null 2>&1 || userdel --force --remove "$nonroot_user" 2>/dev/null
}
