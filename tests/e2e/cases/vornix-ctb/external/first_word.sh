#!/bin/sh
# Translates only the first word of each text (up to its first blank).
while IFS= read -r line; do
  case $line in
    text=*)
      text=${line#text=}
      word=${text%% *}
      printf 'consumed-length=%s\n' "${#word}"
      printf 'brf=%s\n' "$word"
      ;;
  esac
done
