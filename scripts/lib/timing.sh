# shellcheck shell=bash
# Sourced by the benchmark scripts: GNU time and bc, and `best`, the best of a
# few timed runs of one command.
{ [ -x /usr/bin/time ] && command -v bc >/dev/null; } || apt-get install -y -q time bc >/dev/null

# best PREPARE COMMAND...: runs PREPARE (a fresh copy of the input), then
# COMMAND, RUNS times (three unless set); prints "seconds kilobytes", the best
# time and the highest peak. The pass drivers print their pass's own time
# (without the toolkit's start-up), drop_run its drop's; any other command's is
# the whole command's.
best() {
  local prepare=$1; shift
  local best="" peak=""
  for _ in $(seq "${RUNS:-3}"); do
    eval "$prepare"
    sync  # earlier runs' writes must not be flushed on this run's time
    local out seconds kb
    out=$(/usr/bin/time -f 'whole: %e s\npeak %M' "$@" 2>&1)
    seconds=$(echo "$out" | sed -n 's/.*\(pass\|drop\): \([0-9.]*\) s.*/\2/p' | tail -1)
    [ -n "$seconds" ] || seconds=$(echo "$out" | sed -n 's/^whole: \([0-9.]*\) s$/\1/p')
    kb=$(echo "$out" | sed -n 's/^peak \([0-9]*\)$/\1/p' | tail -1)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
    if [ -z "$peak" ] || [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  echo "$best $peak"
}
