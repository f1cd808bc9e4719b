#!/bin/bash
# fecrypt and the age command on the two ends of pipes: `age -d` reads what fecrypt writes to
# its standard output, and fecrypt's standard input is fed by `age -p`, binary and armoured.
# age reads its passphrase from a terminal only (age_pty.py answers it), so its data goes
# through a named pipe. Every command has a time limit: a side that fails to start would
# otherwise leave the other waiting at the pipe's open. Usage: pipes_age.sh FECRYPT AGE_PTY
set -u
# fecrypt speaks the locale's language: this script reads its English, whatever the machine's.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
fecrypt=$1
age_pty=$2
command -v age >/dev/null || { echo "SKIP: no age command"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
limit() { timeout -k 5 120 "$@"; }

printf 'correct horse\n' >"$dir/pw"
mkfifo "$dir/pipe"
for size in 0 1 65536 262145 1000001; do
    head -c "$size" /dev/urandom >"$dir/plain"
    for armor in "" -a; do
        what="$size bytes${armor:+, armoured}"
        # fecrypt's standard output into age -d.
        rm -f "$dir/out" "$dir/stdout"
        limit "$fecrypt" encrypt --format age ${armor:+--armor} --password-file "$dir/pw" - \
            <"$dir/plain" >"$dir/pipe" 2>"$dir/err" &
        fe=$!
        printf 'correct horse\n' | limit python3 "$age_pty" -d -o "$dir/out" "$dir/pipe" \
            2>/dev/null || fail "$what: age -d failed on fecrypt's standard output"
        wait "$fe" || fail "$what: fecrypt encrypt - exited with $?: $(cat "$dir/err")"
        [ "$(cat "$dir/err")" = "encryption complete" ] || fail "$what: fecrypt said '$(cat "$dir/err")'"
        [ -e "$dir/out" ] || : >"$dir/out" # age makes no file for an empty plain text
        cmp -s "$dir/out" "$dir/plain" || fail "$what: age -d did not give the plain text back"

        # age -p's output into fecrypt's standard input, decrypted to standard output.
        (printf 'correct horse\n' | limit python3 "$age_pty" -p $armor -o "$dir/pipe" \
            "$dir/plain" 2>/dev/null) &
        ag=$!
        limit "$fecrypt" decrypt --password-file "$dir/pw" - <"$dir/pipe" >"$dir/stdout" \
            2>"$dir/err" || fail "$what: fecrypt decrypt - failed: $(cat "$dir/err")"
        wait "$ag" || fail "$what: age -p failed"
        [ "$(cat "$dir/err")" = "decryption complete" ] || fail "$what: fecrypt said '$(cat "$dir/err")'"
        cmp -s "$dir/stdout" "$dir/plain" || fail "$what: fecrypt did not decrypt age -p's pipe"
    done
done
# Ctrl-C while fecrypt waits on a silent pipe for the data: cancelled (its handlers have no
# SA_RESTART, so the blocked read returns), the notice on standard error, nothing on standard
# output. The signal is sent once the handler is in place (SigCgt in /proc) and the password
# has been read: the program waits in the pipe's read (its wchan), bounded.
rm -f "$dir/pipe" && mkfifo "$dir/pipe"
sleep 60 3>"$dir/pipe" >/dev/null 2>&1 & # the writer that sends nothing
holder=$!
# fecrypt itself is the job (no timeout between, which would take the signal first); a
# watchdog bounds it instead.
"$fecrypt" encrypt --format age --password-file "$dir/pw" - <"$dir/pipe" \
    >"$dir/stdout" 2>"$dir/err" &
fe=$!
(sleep 120 && kill -9 "$fe") >/dev/null 2>&1 &
watchdog=$!
for ((i = 0; i < 400; i++)); do
    mask=$(grep -s '^SigCgt:' "/proc/$fe/status" | cut -f2)
    if [ -n "$mask" ] && (((16#$mask >> 1) & 1)); then
        grep -qs pipe "/proc/$fe/wchan" && break
    fi
    sleep 0.05
done
kill -INT "$fe"
rc=0
wait "$fe" || rc=$?
kill "$holder" "$watchdog" 2>/dev/null
[ $rc = 130 ] || fail "Ctrl-C on a silent pipe: exit $rc: $(cat "$dir/err")"
[ "$(cat "$dir/err")" = "cancelled" ] || fail "Ctrl-C on a silent pipe said '$(cat "$dir/err")'"
[ ! -s "$dir/stdout" ] || fail "Ctrl-C on a silent pipe wrote data"
echo "PASS"
