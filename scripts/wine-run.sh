#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, with the project's Wine prefix
# (scripts/setup-windows.sh makes it) and no Wine debug output. GL programs need an X
# display: the test command runs under Xvfb (scripts/test-windows.sh).
export WINEPREFIX=${WINEPREFIX:-${VEXO_WIN_DEPS:-/opt/vexo-win-deps}/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
