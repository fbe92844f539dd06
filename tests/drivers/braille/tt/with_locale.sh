#!/bin/sh
# with_locale.sh LOCALE CHARMAP COMMAND...: builds the locale in a scratch
# folder and runs the command with LOCPATH there. Skipped (77) where the
# system has no locale sources to build it from.
locale=$1 charmap=$2
shift 2
command -v localedef >/dev/null 2>&1 || exit 77
[ -e "/usr/share/i18n/charmaps/$charmap.gz" ] || [ -e "/usr/share/i18n/charmaps/$charmap" ] || exit 77
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
source=${locale%%.*}
localedef -i "$source" -f "$charmap" "$scratch/$locale" >/dev/null 2>&1 || exit 77
LOCPATH=$scratch "$@"
