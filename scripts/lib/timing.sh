# shellcheck shell=bash
# Sourced by the benchmark scripts: GNU time and bc; `race`, several commands
# timed in turn, round after round; and `best`, the same for one command.
{ [ -x /usr/bin/time ] && command -v bc >/dev/null; } || apt-get install -y -q time bc >/dev/null

# race PREPARE COMMAND...: each COMMAND is a shell command line. Every round
# runs PREPARE (a fresh copy of the input) and then one COMMAND, for each
# COMMAND in turn, RUNS rounds (five unless set), so that a change in the
# machine's load falls on all of them alike. Prints "seconds kilobytes" for each
# COMMAND, a line each, in order: the best time and the highest peak of the
# command and everything it started. The pass drivers print their pass's own
# time (without the toolkit's start-up), drop_run its drop's; any other
# command's is the whole command's.
race() {
  local prepare=$1; shift
  local commands=("$@") best=() peak=()
  local round i start out seconds kb
  for ((round = 0; round < ${RUNS:-5}; round++)); do
    for ((i = 0; i < ${#commands[@]}; i++)); do
      eval "$prepare"
      sync  # earlier runs' writes must not be flushed on this run's time
      start=$EPOCHREALTIME  # GNU time's own figure has only hundredths of a second
      out=$(/usr/bin/time -f 'peak %M' bash -c "${commands[i]}" 2>&1)
      seconds=$(echo "$out" | sed -n 's/.*\(pass\|drop\): \([0-9.]*\) s.*/\2/p' | tail -1)
      [ -n "$seconds" ] || seconds=$(printf "%.4f" "$(echo "$EPOCHREALTIME - $start" | bc -l)")
      kb=$(echo "$out" | sed -n 's/^peak \([0-9]*\)$/\1/p' | tail -1)
      if [ -z "${best[i]:-}" ] || [ "$(echo "$seconds < ${best[i]}" | bc -l)" = 1 ]; then best[i]=$seconds; fi
      if [ -z "${peak[i]:-}" ] || [ "$kb" -gt "${peak[i]}" ]; then peak[i]=$kb; fi
    done
  done
  for ((i = 0; i < ${#commands[@]}; i++)); do echo "${best[i]} ${peak[i]}"; done
}

# best PREPARE COMMAND...: race of the one command given as its words.
best() {
  local prepare=$1; shift
  race "$prepare" "$(printf '%q ' "$@")"
}
