#!/usr/bin/env bash
# The bash completion, through bash-completion's own functions, against the program and its
# manual page: every option `fecrypt --help` lists is completed and documented (one list in all
# three), each value after its option, and files and folders where a FILE goes.
# Usage: completion.sh FECRYPT COMPLETION_SCRIPT MANUAL_PAGE_SOURCE
set -euo pipefail
# fecrypt speaks the locale's language: this script reads its English, whatever the machine's.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
fecrypt=$(realpath "$1") script=$(realpath "$2") manual=$3
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "SKIPPED: bash-completion is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
: >"$work/file.txt"

# Completes the words given, the last one being the word under the cursor; prints the
# candidates sorted, one line.
complete_words() {
    (cd "$work" && bash -c '
        source "$1"; source "$2"; shift 2
        COMP_WORDS=(fecrypt "$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
        _fecrypt fecrypt "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$framework" "$script" "$@")
}
sorted() { tr ' ' '\n' | sed '/^$/d' | grep -vx -- -- | sort -u | tr '\n' ' '; }

# The option lists: --help's, the manual page's and the completion's (encrypt's and decrypt's
# together: recipients are encrypt's, identities decrypt's; "--" is a separator, not an
# option, and --version stands alone before a command).
help_opts=$("$fecrypt" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '-[a-z-]+' | sorted)
man_opts=$(grep -oE '^\*-[a-z-]*\*(, \*--[a-z-]+\*)?' "$manual" | grep -oE -- '-[a-z-]+' | sorted)
enc_opts=$(complete_words encrypt - | sorted)
# keygen's -y has no long form, and --help's list is of the options with one; convert adds
# its new password to encrypt's.
enc_opts=$(printf '%s %s %s %s %s --version' "$enc_opts" "$(complete_words decrypt -)" \
    "$(complete_words convert -)" "$(complete_words inspect -)" \
    "$(complete_words keygen - | tr ' ' '\n' | grep -vx -- -y)" | tr ' ' '\n' | sort -u | sorted)
[ "$help_opts" = "$man_opts" ] || fail "--help lists '$help_opts', the manual page '$man_opts'"
[ "$help_opts" = "$enc_opts" ] || fail "--help lists '$help_opts', completion gives '$enc_opts'"
for opt in -r --recursive -q --quiet -h --help; do
    case " $help_opts " in *" $opt "*) ;; *) fail "--help does not list $opt" ;; esac
done

# Each case: the words (the last one under the cursor) | the candidates expected.
while IFS='|' read -r words want; do
    # shellcheck disable=SC2086  # the words are split on purpose
    got=$(complete_words $words "")
    [ "$got" = "$want" ] || fail "fecrypt $words <TAB>: got '$got', want '$want'"
done <<'EOF'
encrypt --key-size|128 192 256 
encrypt --format|age legacy 
encrypt -r|file.txt folder 
decrypt --recursive|file.txt folder 
encrypt --password-file|- file.txt folder 
encrypt --recipients-file|file.txt folder 
decrypt -i|file.txt folder 
decrypt --identity|file.txt folder 
encrypt --recipient| 
keygen -o|file.txt folder 
keygen --password-file|- file.txt folder 
verify --key-size|128 192 256 
verify -r|file.txt folder 
verify --password-file|- file.txt folder 
verify -i|file.txt folder 
convert --key-size|128 192 256 
convert -r|file.txt folder 
convert --new-password-file|- file.txt folder 
inspect|- file.txt folder 
|convert decrypt encrypt inspect keygen verify 
EOF

# decrypt reads each file's format: the options that choose one are not offered.
dec=$(complete_words decrypt --)
case "$dec" in *--format* | *--armor* | *--force* | *--recipient*) fail "decrypt offers an encrypt option: $dec" ;; esac
enc=$(complete_words encrypt --)
case "$enc" in *--identity*) fail "encrypt offers --identity: $enc" ;; esac

# verify, convert and keygen: the options of --help's lines for the command, the manual page's
# synopsis lines for it list the same, and the completion offers those (with their long or
# short twins: Twins) and nothing else (nothing of writing for verify).
check_command() {
    local command=$1 twins=$2 help_cmd man_cmd cmd_opts opt
    # A usage that goes on over a second line: that line starts with "[".
    help_cmd=$("$fecrypt" --help |
        awk -v c="$command" '$0 ~ "^(Usage: | +)fecrypt " c " " {on = 1; print; next}
            on && /^ +\[/ {print; next} {on = 0}' |
        grep -oE -- '--?[a-z-]+' | sort -u | sorted)
    man_cmd=$(grep -E "^\*fecrypt $command\*" "$manual" | grep -oE -- '--?[a-z-]+' |
        sort -u | sorted)
    cmd_opts=$(complete_words "$command" - | sorted)
    [ -n "$help_cmd" ] || fail "--help has no $command line"
    [ "$help_cmd" = "$man_cmd" ] ||
        fail "--help's $command lines list '$help_cmd', the manual page's '$man_cmd'"
    for opt in $help_cmd; do
        case " $cmd_opts " in *" $opt "*) ;; *) fail "completion of $command lacks $opt" ;; esac
    done
    for opt in $cmd_opts; do
        case " $help_cmd $twins -h --help " in
        *" $opt "*) ;;
        *) fail "completion offers $opt to $command, which --help does not list for it" ;;
        esac
    done
}
check_command verify '--recursive --quiet --identity'
check_command convert '--recursive --quiet'
check_command keygen '--output -a'
check_command inspect ''
case "$(complete_words encrypt --)" in *--new-password*) fail "encrypt offers --new-password" ;; esac
case "$(complete_words convert --)" in *--identity* | *--recipient*) fail "convert offers keys" ;; esac
echo "completion: all cases passed"
