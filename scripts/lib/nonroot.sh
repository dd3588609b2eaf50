# shellcheck shell=bash
# Sourced by scripts/test (as root, after environment.sh): runs the file-access,
# pass, fault and intake suites of both builds once more as a normal user, who,
# unlike root, is refused by permission bits. The reports go to
# build/nonroot/{native,win32}/; the user's Wine prefix is its own.
nonroot_user=quimbly-test
nonroot_suites=(conversion/conversion_tests conversion/pass_fault_tests intake/intake_tests)

# shellcheck disable=SC2154  # $root: the repository, set by scripts/test
run_nonroot_suites() {
  local out=$root/build/nonroot
  id -u "$nonroot_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$nonroot_user" || return 1
  rm -rf "$out/native" "$out/win32" && mkdir -p "$out/native" "$out/win32" && chown -R "$nonroot_user:" "$out"
  local as_user=(runuser -u "$nonroot_user" -- env HOME="$out" TMPDIR="$out" DISPLAY="${DISPLAY:-}"
                 QUIMBLY_SMALL_FS="${QUIMBLY_SMALL_FS:-}"
                 WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=")
  local status=0 suite
  # The full-disk test's small file system is the user's while it runs.
  [ -n "${QUIMBLY_SMALL_FS:-}" ] && chown "$nonroot_user" "$QUIMBLY_SMALL_FS"
  for suite in "${nonroot_suites[@]}"; do
    "${as_user[@]}" "$root/build/native/tests/$suite" --gtest_output="xml:$out/native/${suite#*/}.xml" || status=1
  done
  # The user's own prefix (kept between runs), fully made before the first suite runs in it.
  "${as_user[@]}" sh -c 'wineboot -i && wineserver -w' >/dev/null 2>&1 || status=1
  for suite in "${nonroot_suites[@]}"; do
    "${as_user[@]}" wine "$root/build/win32/tests/$suite.exe" --gtest_output="xml:Z:$out/win32/${suite#*/}.xml" ||
      status=1
  done
  "${as_user[@]}" wineserver -k 2>/dev/null
  [ -n "${QUIMBLY_SMALL_FS:-}" ] && chown root "$QUIMBLY_SMALL_FS"
  return "$status"
}
