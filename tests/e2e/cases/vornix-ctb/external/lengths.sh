#!/bin/sh
# Claims to have consumed no input, then more input than it was given.
while IFS= read -r line; do
  case $line in
    text=*)
      printf 'consumed-length=0\n'
      printf 'consumed-length=999\n'
      printf 'consumed-length=ten\n'
      printf 'brf=%s\n' "${line#text=}"
      ;;
  esac
done
