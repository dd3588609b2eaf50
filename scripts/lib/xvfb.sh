# shellcheck shell=bash
# start_xvfb SCREEN: starts Xvfb with one screen of SCREEN (as 1280x1024x24) on a
# display number the server picks itself, and exports DISPLAY; the server's
# process is in xvfb_pid. Fails, saying why, when the server does not start.
#
# Never a number that merely looks free here: X's abstract sockets are shared by
# every process in the network namespace, so a server in another root (a chroot,
# a container) may hold a number whose lock and socket files are not in our /tmp,
# and clients would reach that server instead.
start_xvfb() {
  local dir number=
  dir=$(mktemp -d /tmp/quimbly-xvfb.XXXXXX) && mkfifo "$dir/number" || return 1
  # The server writes the number once it listens; if it ends first, the read sees the end.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$dir/number" 2>"$dir/said" &
  xvfb_pid=$!
  read -r -t 60 number <"$dir/number"
  if [ -z "$number" ]; then
    echo "Xvfb did not start: $(tail -n 5 "$dir/said" | tr '\n' ' ')" >&2
    kill "$xvfb_pid" 2>/dev/null
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
}
