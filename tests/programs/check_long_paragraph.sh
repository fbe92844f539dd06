#!/bin/sh
# check_long_paragraph.sh TOOL: two million short lines joined into one
# paragraph ("-r") come out as one line holding every word; the test's time
# limit catches a paragraph that is copied again every few lines.
tool=$1
output=$(yes word | head -n 2000000 | "$tool" -r | wc -lc)
status=$?
[ "$status" -eq 0 ] || { echo "exit code $status"; exit 1; }
set -- $output
# Each word is 3 cells of 3 bytes; the blanks between words 3 bytes each.
[ "$1" -eq 1 ] && [ "$2" -eq 17999998 ] || { echo "unexpected output: $output"; exit 1; }
