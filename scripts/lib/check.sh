# shellcheck shell=bash
# Sourced by the check scripts, with $scratch set to a scratch folder of theirs.
failed=0
check() {  # check DESCRIPTION COMMAND...: one PASS or FAIL line; what the command says is shown only when it fails
  local description=$1; shift
  if "$@" >"${scratch:?}/said" 2>&1; then
    echo "PASS: $description"
  else
    echo "FAIL: $description"
    sed 's/^/    /' "$scratch/said"
    failed=$((failed + 1))
  fi
}
