#!/usr/bin/env bash
# AES-ECB throughput of our levels against OpenSSL. Runs aes_bench twice:
#   1. as is: the AES-NI and VAES levels against OpenSSL's AES-NI code;
#   2. with OPENSSL_ia32cap masking AES-NI (and the SSSE3 vector-permute code), which libcrypto
#      reads once at start-up: the table level against OpenSSL's table code.
# Usage: bench/aes_ratios.sh [path/to/aes_bench] [extra benchmark flags...]
set -euo pipefail
bench=${1:-build/bench/aes_bench}
shift || true

echo "== AES-NI / VAES levels against OpenSSL (AES-NI)"
"$bench" --benchmark_filter='/(aesni|vaes256|vaes512|openssl)/' "$@" | sed -n '/^Summary/,$p'

echo
echo "== table level against OpenSSL's table code (OPENSSL_ia32cap=~0x200020200000000)"
OPENSSL_ia32cap='~0x200020200000000' "$bench" --benchmark_filter='/(tables|openssl-capped)/' "$@" |
    sed -n '/^Summary/,$p'
