#!/usr/bin/env bash
# Every option `cinlume --help` prints is explained somewhere in docs/ (as `--option`).
# Usage: docs_options_test.sh <cinlume> <docs folder>
set -euo pipefail
cinlume=$1 docs=$2
missing=()
for option in $("$cinlume" --help | grep -oE '(^|[ ,])-{1,2}[a-z0-9][a-z0-9-]*' | tr -d ' ,' | sort -u); do
  grep -rqF -- "$option" "$docs" --include='*.md' || missing+=("$option")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "FAIL: options of --help found nowhere in $docs: ${missing[*]}" >&2
  exit 1
fi
echo "every --help option is in $docs"
