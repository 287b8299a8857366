#!/usr/bin/env bash
# Checks a Windows plugin DLL's export and import tables with MinGW's objdump:
#   exports: exactly plugMain and SetLogCallback, undecorated;
#   imports: Windows system libraries only (no MinGW runtime DLLs, no C++ runtime).
#   scripts/check-dll-tables.sh "path/to/Vexo Slides.dll"
set -euo pipefail
dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
tables=$("$objdump" -p "$dll")

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF; next} on{on=0}' \
  <<<"$tables" | sort | tr '\n' ' ')
imports=$(awk '/DLL Name:/{print $3}' <<<"$tables" | sort -u | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"

status=0
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "FAIL: the exports must be exactly plugMain and SetLogCallback" >&2
  status=1
fi
allowed='^(KERNEL32|USER32|GDI32|OPENGL32|ADVAPI32|SHELL32|OLE32|WS2_32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
for lib in $imports; do
  if ! grep -qiE "$allowed" <<<"$lib"; then
    echo "FAIL: imports $lib, which is not a Windows system library" >&2
    status=1
  fi
done
if [ -z "$imports" ]; then echo "FAIL: no import table found" >&2; status=1; fi
[ $status -eq 0 ] && echo "export and import tables: OK"
exit $status
