#!/usr/bin/env bash
# A static build: fecrypt.exe must run with no DLL beside it, so it may import from the
# system's own DLLs only, not from libstdc++, libgcc, winpthread or libssp.
#   usage: static_imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
exe=$2
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe" >&2; exit 1; }
echo "$exe imports:" $imports
system='^(kernel32|advapi32|msvcrt|ucrtbase|ntdll|user32|shell32|bcrypt|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
bad=$(printf '%s\n' "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system" || true)
if [ -n "$bad" ]; then
    echo "FAIL: $exe needs DLLs that are not the system's:" $bad >&2
    exit 1
fi
