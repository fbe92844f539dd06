#!/bin/sh
# Answers with lines that are not properties before the cells.
while IFS= read -r line; do
  case $line in
    text=*)
      printf 'hello there\n'
      printf 'colour=blue\n'
      printf '=\n'
      printf 'brf=%s\n' "${line#text=}"
      ;;
  esac
done
