#!/bin/sh
# Answers every request with its own text read as Braille ASCII, after an
# output-offsets line (which the tool never asks for and so ignores).
while IFS= read -r line; do
  case $line in
    text=*)
      printf 'output-offsets=0\n'
      printf 'brf=%s\n' "${line#text=}"
      ;;
  esac
done
