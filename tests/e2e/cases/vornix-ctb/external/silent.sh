#!/bin/sh
# Reads a request and ends without answering it.
IFS= read -r line
exit 0
