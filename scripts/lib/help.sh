# shellcheck shell=bash
# Sourced by each script first, with the script's own arguments: asked -h or
# --help, it prints the script's opening comment (what the script does and what
# it installs) and ends the script before it starts any work.
case "${1:-}" in
  -h | --help)
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
    exit 0
    ;;
esac
