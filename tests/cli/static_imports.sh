#!/usr/bin/env bash
# What a Windows program of ours needs beside it: the system's own DLLs and the two LGPL
# libraries shipped beside the programs (libgcrypt-20.dll, libgpg-error-0.dll), nothing else
# (no libstdc++, libgcc, winpthread or libssp: those are linked in). The two DLLs in turn need
# the system's DLLs and each other only. Each program named must import what it is given as
# REQUIRED (a program that links libgcrypt statically again would pass the first check).
#   usage: static_imports.sh OBJDUMP REQUIRED FILE.exe|FILE.dll...
#   REQUIRED: a comma-separated list of DLL names each file must import, or "-"
set -euo pipefail
objdump=$1
required=$2
shift 2
system='^(kernel32|advapi32|msvcrt|ucrtbase|ntdll|user32|shell32|bcrypt|ws2_32|comctl32|comdlg32|gdi32|ole32|oleaut32|uxtheme|shlwapi|api-ms-win-[a-z0-9-]+)\.dll$'
shipped='^(libgcrypt-20|libgpg-error-0)\.dll$'
status=0
for file in "$@"; do
    imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$imports" ] || { echo "FAIL: no imports read from $file" >&2; status=1; continue; }
    echo "$(basename "$file") imports:" $imports
    bad=$(printf '%s\n' "$imports" | grep -Ev "$system" | grep -Ev "$shipped" || true)
    if [ -n "$bad" ]; then
        echo "FAIL: $file needs DLLs that are neither the system's nor shipped:" $bad >&2
        status=1
    fi
    if [ "$required" != - ]; then
        for dll in ${required//,/ }; do
            grep -qx "$dll" <<<"$imports" || {
                echo "FAIL: $file does not import $dll" >&2
                status=1
            }
        done
    fi
done
exit $status
