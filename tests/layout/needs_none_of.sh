#!/bin/sh
# needs_none_of.sh PATTERN FILE...: fails when one of the programs or
# libraries needs a shared library whose name matches PATTERN (an extended
# regular expression), and also when its list of needed libraries cannot be
# read (readelf missing, or a file that is no dynamic program), so that the
# check never passes without having looked. A static library (a build with
# PV_SHARED_LIBS off) needs nothing itself and is passed over.
pattern=$1
shift
[ $# -gt 0 ] || { echo "needs_none_of.sh: no file to check" >&2; exit 2; }
for file in "$@"; do
  [ "$(head -c 7 "$file")" = '!<arch>' ] && continue
  if ! dynamic=$(readelf -d "$file"); then
    echo "needs_none_of.sh: cannot read the libraries $file needs" >&2
    exit 2
  fi
  needed=$(printf '%s\n' "$dynamic" | grep NEEDED)
  if [ -z "$needed" ]; then
    echo "needs_none_of.sh: $file names no needed library" >&2
    exit 2
  fi
  if printf '%s\n' "$needed" | grep -E "$pattern"; then
    echo "needs_none_of.sh: $file needs a library it must not link" >&2
    exit 1
  fi
done
