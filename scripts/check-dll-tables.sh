#!/usr/bin/env bash
# Checks a Windows DLL's export and import tables with MinGW's objdump:
#   imports: Windows system libraries only (no MinGW runtime DLLs, no C++ runtime), for both;
#   exports: a plugin DLL exports exactly plugMain and SetLogCallback, undecorated; the PDF
#            engine (--engine) exports PDFium's functions, undecorated, FPDF_InitLibraryWithConfig
#            among them.
#   scripts/check-dll-tables.sh "path/to/Vexo Slides.dll"
#   scripts/check-dll-tables.sh --engine path/to/Vexo-pdfium.bin
set -euo pipefail
engine=0
if [ "${1:-}" = --engine ]; then engine=1; shift; fi
dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
tables=$("$objdump" -p "$dll")

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF; next} on{on=0}' \
  <<<"$tables" | sort | tr '\n' ' ')
imports=$(awk '/DLL Name:/{print $3}' <<<"$tables" | sort -u | tr '\n' ' ')
if [ $engine -eq 1 ]; then
  echo "exports: $(wc -w <<<"$exports") functions"
else
  echo "exports: $exports"
fi
echo "imports: $imports"

status=0
if [ $engine -eq 1 ]; then
  if ! grep -qw FPDF_InitLibraryWithConfig <<<"$exports"; then
    echo "FAIL: the engine does not export FPDF_InitLibraryWithConfig" >&2
    status=1
  fi
elif [ "$exports" != "SetLogCallback plugMain " ]; then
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
