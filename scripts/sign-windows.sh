#!/usr/bin/env bash
# Signs Windows programs, DLLs and installers in place with Authenticode (osslsigncode), with
# the certificate chain FE_SIGN_CERT and its unencrypted private key FE_SIGN_KEY (PEM files,
# kept outside the source tree). The signing time is SOURCE_DATE_EPOCH, and no time-stamping
# server is asked: with an RSA key the same file and key give the same signature, so a signed
# release is as reproducible as an unsigned one.
#   usage: sign-windows.sh [--keep-unsigned FOLDER] [--copy-to FILE] FILE...
#   --keep-unsigned  first copies each file, as it was, into FOLDER (the release check
#                    compares it with the signed file less its signature)
#   --copy-to        copies the signed file to FILE too (makensis signs the uninstaller in a
#                    temporary file: this keeps it for the release check)
set -euo pipefail
keep="" copy=""
while [ $# -gt 0 ]; do
    case $1 in
    --keep-unsigned) keep=$2; shift 2 ;;
    --copy-to) copy=$2; shift 2 ;;
    *) break ;;
    esac
done
: "${FE_SIGN_CERT:?sign-windows.sh needs FE_SIGN_CERT}" "${FE_SIGN_KEY:?and FE_SIGN_KEY}"
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || date +%s)}
for file in "$@"; do
    if [ -n "$keep" ]; then
        mkdir -p "$keep"
        cp "$file" "$keep/$(basename "${copy:-$file}")"
    fi
    osslsigncode sign -certs "$FE_SIGN_CERT" -key "$FE_SIGN_KEY" -h sha256 \
        -n "蓝松晚钟文件加密器" -time "$epoch" -in "$file" -out "$file.signed" >/dev/null
    touch -r "$file" "$file.signed"
    chmod "$(stat -c %a "$file")" "$file.signed"
    mv -f "$file.signed" "$file"
    [ -z "$copy" ] || cp -p "$file" "$copy"
done
