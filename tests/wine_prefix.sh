#!/bin/sh
# Makes the Wine prefix that the Windows tests run in (WINEPREFIX, which
# the mingw test preset sets to build/wine-prefix, never the user's
# ~/.wine), once, and starts its server and services; every wait on Wine
# has a time limit. CTest runs it before the Windows tests (a fixture).
set -u
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
bounded() {
  seconds=$1 what=$2
  shift 2
  timeout --kill-after=10 "$seconds" "$@" && return 0
  code=$?
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    echo "wine_prefix.sh: Wine did not $what within $seconds s; giving up" >&2
    exit 1
  fi
  return "$code"
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  bounded 300 "make its prefix" wineboot --init >/dev/null 2>&1 </dev/null || true
  bounded 120 "end the prefix's first server" wineserver -w >/dev/null 2>&1 </dev/null
fi
bounded 30 "start its server" wineserver -p >/dev/null 2>&1 </dev/null
# The first program starts Wine's background services, which keep any pipe
# they inherit open: started here with no pipe, not under a test.
bounded 120 "start its services" wine cmd /c exit >/dev/null 2>&1 </dev/null || true
test -f "$WINEPREFIX/system.reg"
