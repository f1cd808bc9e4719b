#!/usr/bin/env bash
# The bash completion, through bash-completion's own functions, against the program and its
# manual page: every option `fecrypt --help` lists is completed and documented (one list in all
# three), each value after its option, and files and folders where a FILE goes.
# Usage: completion.sh FECRYPT COMPLETION_SCRIPT MANUAL_PAGE_SOURCE
set -euo pipefail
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
sorted() { tr ' ' '\n' | sed '/^$/d' | grep -vx -- -- | sort | tr '\n' ' '; }

# The option lists: --help's, the manual page's and the completion's (for encrypt, which takes
# them all; "--" is a separator, not an option, and --version stands alone before a command).
help_opts=$("$fecrypt" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '-[a-z-]+' | sorted)
man_opts=$(grep -oE '^\*-[a-z-]*\*(, \*--[a-z-]+\*)?' "$manual" | grep -oE -- '-[a-z-]+' | sorted)
enc_opts=$(complete_words encrypt - | sorted)
# convert's new password is its own: encrypt takes every other option.
enc_opts=$(printf '%s --version --new-password --new-password-file' "$enc_opts" | sorted)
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
verify --key-size|128 192 256 
verify -r|file.txt folder 
verify --password-file|- file.txt folder 
convert --key-size|128 192 256 
convert -r|file.txt folder 
convert --new-password-file|- file.txt folder 
|convert decrypt encrypt verify 
EOF

# decrypt reads each file's format: the options that choose one are not offered.
dec=$(complete_words decrypt --)
case "$dec" in *--format* | *--armor* | *--force*) fail "decrypt offers an encrypt option: $dec" ;; esac

# verify: the options of --help's verify line, in the manual page's verify line too, and the
# completion offers those (with their long or short twins) and nothing of writing.
help_verify=$("$fecrypt" --help | grep -E '^ +fecrypt verify ' | grep -oE -- '--?[a-z-]+' | sorted)
man_verify=$(grep -E '^\*fecrypt verify\*' "$manual" | grep -oE -- '--?[a-z-]+' | sorted)
verify_opts=$(complete_words verify - | sorted)
[ -n "$help_verify" ] || fail "--help has no verify line"
[ "$help_verify" = "$man_verify" ] ||
    fail "--help's verify line lists '$help_verify', the manual page's '$man_verify'"
for opt in $help_verify; do
    case " $verify_opts " in *" $opt "*) ;; *) fail "completion of verify lacks $opt" ;; esac
done
for opt in $verify_opts; do
    case " $help_verify --recursive --quiet -h --help " in
    *" $opt "*) ;;
    *) fail "completion offers $opt to verify, which --help does not list for it" ;;
    esac
done
# convert: the options of --help's convert lines (the usage goes on over a second line), in the
# manual page's convert line too, and the completion offers those and nothing else.
help_convert=$("$fecrypt" --help | awk '/^ +fecrypt convert /{on=1} on&&/^ +(fecrypt convert |\[)/{print; next} {on=0}' |
    grep -oE -- '--?[a-z-]+' | sorted)
man_convert=$(grep -E '^\*fecrypt convert\*' "$manual" | grep -oE -- '--?[a-z-]+' | sorted)
convert_opts=$(complete_words convert - | sorted)
[ -n "$help_convert" ] || fail "--help has no convert line"
[ "$help_convert" = "$man_convert" ] ||
    fail "--help's convert lines list '$help_convert', the manual page's '$man_convert'"
for opt in $help_convert; do
    case " $convert_opts " in *" $opt "*) ;; *) fail "completion of convert lacks $opt" ;; esac
done
for opt in $convert_opts; do
    case " $help_convert --recursive --quiet -h --help " in
    *" $opt "*) ;;
    *) fail "completion offers $opt to convert, which --help does not list for it" ;;
    esac
done
case "$(complete_words encrypt --)" in *--new-password*) fail "encrypt offers --new-password" ;; esac
echo "completion: all cases passed"
