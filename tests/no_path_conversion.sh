#!/usr/bin/env bash
# The shipped program binds the standard library's narrow ↔ wide path
# conversion to a function that aborts (it would pull in the whole locale).
# The tests link the real conversion, so a narrow conversion in the
# program's own code would pass them and abort only in the product: this
# check fails instead, on any reference to the conversion in the program's
# libraries.
#   no_path_conversion.sh NM LIBRARY...
set -uo pipefail
nm=$1
shift
status=0
for library in "$@"; do
  found=$("$nm" -u -A "$library" 2>/dev/null | grep -i codecvt)
  if [ -n "$found" ]; then
    echo "$(basename "$library") converts a path through the library's narrow text conversion:" >&2
    sed 's/^/  /' <<<"$found" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "no narrow path conversion in $# libraries"
exit $status
