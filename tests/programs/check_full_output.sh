#!/bin/sh
# check_full_output.sh TOOL ARGUMENT...: a listing that cannot be written
# (standard output is /dev/full) fails with exit code 4 and says why.
errors=$("$@" 2>&1 >/dev/full)
status=$?
[ "$status" -eq 4 ] || { echo "exit code $status, expected 4"; exit 1; }
case $errors in
  *"standard output error"*) exit 0 ;;
  *) echo "no message about standard output: $errors"; exit 1 ;;
esac
