#!/usr/bin/env python3
"""Checks that SIGNED is UNSIGNED with an Authenticode signature added and nothing else.

Signing a PE file may change only: the header's checksum, the security entry of the data
directories (where the signature is), zero bytes that align the file's end to 8 bytes, and the
signature appended after them. Everything else must be the bytes of UNSIGNED.
  usage: pe_signature_only.py SIGNED UNSIGNED
"""
import struct
import sys


def main(signed_path, unsigned_path):
    signed = open(signed_path, "rb").read()
    unsigned = open(unsigned_path, "rb").read()
    (pe,) = struct.unpack_from("<I", unsigned, 0x3C)
    if unsigned[pe:pe + 4] != b"PE\0\0":
        return f"{unsigned_path} is not a PE file"
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", unsigned, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    checksum = optional + 64
    security = directories + 4 * 8
    if struct.unpack_from("<II", unsigned, security) != (0, 0):
        return f"{unsigned_path} is signed already"
    address, size = struct.unpack_from("<II", signed, security)
    aligned = (len(unsigned) + 7) // 8 * 8
    if address != aligned or address + size != len(signed) or size == 0:
        return f"the signature of {signed_path} is not where it belongs, right after the file"
    masked = lambda data: (data[:checksum] + b"\0" * 4 + data[checksum + 4:security] + b"\0" * 8
                           + data[security + 8:len(unsigned)])
    if masked(signed) != masked(unsigned):
        first = next(i for i, (a, b) in enumerate(zip(masked(signed), masked(unsigned))) if a != b)
        return f"{signed_path} differs from {unsigned_path} at byte {first}, not the signature's"
    if signed[len(unsigned):aligned] != b"\0" * (aligned - len(unsigned)):
        return f"{signed_path}: the alignment before the signature is not zeros"
    return None


if __name__ == "__main__":
    error = main(*sys.argv[1:3])
    if error:
        print(error, file=sys.stderr)
        sys.exit(1)
