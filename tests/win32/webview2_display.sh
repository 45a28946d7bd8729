#!/usr/bin/env bash
# Runs a command (under xvfb-run) with a Wine server of its own prefix bound to
# this display. Wine's desktop process belongs to the server and keeps the
# display it first met: a server left running from another display (the
# wrapper keeps servers alive between runs) would make every window fail.
#   xvfb-run -a webview2_display.sh COMMAND...
: "${WINEPREFIX:?the tests of the Windows window need a prefix of their own}"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
"$@"
status=$?
wineserver -k 2>/dev/null
exit $status
