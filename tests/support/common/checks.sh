# The verdicts of the test scripts, sourced by them: `check WHAT COMMAND...` runs COMMAND and
# reports WHAT as ok or FAILED, and `failures` counts the failed ones for the script's exit status.
failures=0

check() {
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
