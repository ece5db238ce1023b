#!/usr/bin/env bash
# The manual pages as man shows them, and the bash completion as bash runs it, against the
# programs' own usage texts.
# Usage: manual_render_test.sh <cinlume> <cinlume-release> <manual folder>
set -euo pipefail
cinlume=$1 release=$2 dir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

for page in cinlume cinlume-release; do
  # man -l renders the page; groff's warnings (bad macros, unknown escapes) fail the test.
  warnings=$(MANWIDTH=80 man --warnings -l "$dir/$page.1" 2>&1 >/dev/null) || fail "man -l $page.1"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  text=$(MANWIDTH=80 man -l "$dir/$page.1" | col -b)
  for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$text" || fail "$page.1 has no $section"
  done
  # The gzipped page the package installs is the same page.
  cmp <(gzip -dc "$dir/$page.1.gz") "$dir/$page.1" || fail "$page.1.gz differs from $page.1"
done

# Every option --help prints is in the rendered page (hyphenation off so names stay whole).
rendered=$(MANWIDTH=200 man -l "$dir/cinlume.1" | col -b)
options=$("$cinlume" --help | grep -oE '(^|[ ,])-{1,2}[a-z0-9][a-z0-9-]*' | tr -d ' ,' | sort -u)
[ "$(wc -l <<<"$options")" -ge 30 ] || fail "too few options read from --help: $options"
for option in $options; do
  grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$rendered" || fail "cinlume.1 lacks $option"
done
rendered=$(MANWIDTH=200 man -l "$dir/cinlume-release.1" | col -b)
for command in $("$release" --help | sed -n 's/^  cinlume-release \([a-z-]*\).*/\1/p'); do
  grep -q -- "cinlume-release $command" <<<"$rendered" || fail "cinlume-release.1 lacks $command"
done

# The completion, run as bash-completion runs it.
source /usr/share/bash-completion/bash_completion
source "$dir/cinlume.bash-completion"
complete_line() {  # the words of a command line, the last one being completed
  local function=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # expected lines, then the completion function and the words
  local want=$1; shift
  local got; got=$(complete_line "$@")
  [ "$got" = "$(printf '%s\n' $want | sort)" ] || fail "completing '${*:2}': got '$got', want '$want'"
}
for option in $options; do
  grep -qx -- "$option" <<<"$(complete_line _cinlume cinlume "$option")" || fail "no completion to $option"
done
expect "teal-orange warm minimal film none" _cinlume cinlume --lut ""
expect "skin cascade" _cinlume cinlume --face-detector ""
expect "420 444" _cinlume cinlume --y4m-chroma ""
expect "steady standard responsive" _cinlume cinlume --framing-motion ""
expect "--lut --lut-file --live-update" _cinlume cinlume --l
expect "" _cinlume cinlume --framing-zoom ""
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir "$work/sub"; touch "$work/a.cube" "$work/b.y4m" "$work/c.png" "$work/d.txt" "$work/m.xml"
cd "$work"
expect "a.cube sub" _cinlume cinlume --lut-file ""
expect "b.y4m sub -" _cinlume cinlume --input ""
expect "c.png sub" _cinlume cinlume --snapshot ""
expect "sub" _cinlume cinlume --out ""
expect "sub" _cinlume cinlume -o ""
expect "lbp haar m.xml sub" _cinlume cinlume --face-model ""
expect "keygen public-key sign verify --help" _cinlume_release cinlume-release ""
expect "--mandatory" _cinlume_release cinlume-release sign k cinlume 1.0 https://x ""
echo "manual pages and completion: ok"
