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

# The script's verdict, its last command: "all checks passed", or the count of failed checks and
# every *.out and *.err file in DIR (control characters shown, lines cut at 400) and exit 1.
finish_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    for f in "$1"/*.out "$1"/*.err; do
      [ -e "$f" ] || continue
      echo "--- $f"
      cat -A "$f" | cut -c1-400
    done
    exit 1
  fi
  echo "all checks passed"
}
