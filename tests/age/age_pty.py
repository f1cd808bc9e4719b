#!/usr/bin/env python3
"""Runs the age command with its passphrase prompts answered through a pseudo-terminal.

age reads a passphrase only from a terminal. Usage: age_pty.py AGE-ARGUMENTS... with the
passphrase as the first line of standard input (UTF-8 bytes as they are). Each prompt that
asks for a passphrase gets it; the exit status is age's. What age writes on the terminal goes
to standard error; its standard output is left alone (use -o).
"""
import os
import pty
import select
import sys


def main():
    passphrase = sys.stdin.buffer.readline().rstrip(b"\n")
    pid, fd = pty.fork()
    if pid == 0:
        # The child: stdin is the terminal; age writes the file with -o.
        try:
            os.execvp("age", ["age"] + sys.argv[1:])
        finally:
            os._exit(127)
    seen = b""
    answered = 0
    while True:
        try:
            ready, _, _ = select.select([fd], [], [], 600)
        except InterruptedError:
            continue
        if not ready:
            break
        try:
            data = os.read(fd, 4096)
        except OSError:  # EIO: the child closed the terminal
            break
        if not data:
            break
        sys.stderr.buffer.write(data)
        seen += data
        # "Enter passphrase...: " and "Confirm passphrase: ", each answered once.
        prompts = seen.lower().count(b"passphrase") - seen.lower().count(b"passphrase-")
        while answered < prompts and seen.rstrip().endswith(b":"):
            os.write(fd, passphrase + b"\r")
            answered += 1
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode")
             else (status >> 8))


if __name__ == "__main__":
    main()
