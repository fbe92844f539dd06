#!/bin/sh
# check_rst.sh TOOL TABLES OUTPUT NAME...: the reStructuredText listing of
# each key table must turn into HTML without a single docutils warning.
# Exit code 77 (skipped) when docutils is not installed.
rst2html=/usr/bin/rst2html
[ -x "$rst2html" ] || { echo "skipped: $rst2html is not installed"; exit 77; }

tool=$1 tables=$2 output=$3
shift 3
mkdir -p "$output" || exit 1

status=0
for name in "$@"; do
  document=$output/$name.rst
  if ! "$tool" -T "$tables" -r "$name" >"$document"; then
    echo "$name: the listing failed"
    status=1
  elif ! "$rst2html" --halt=warning "$document" "$output/$name.html"; then
    echo "$name: $document is not clean reStructuredText"
    status=1
  fi
done
exit $status
