#!/usr/bin/env bash
# fecrypt's catalog keeps up with the code: every text the sources wrap in FE_TR or FE_N is in
# po/fecrypt.pot and translated in po/zh_CN.po (not fuzzy), each translation with the same
# %1..%9 as its text; and no English sentence in fecrypt's own sources (src/cli) goes to the
# user unwrapped. A text added without its translation fails here with its name.
# Usage: catalog_complete.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fe-catalog.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$src"

extract() { # OUT KEYWORD-ARGS... over the files on standard input
    local out=$1
    shift
    xgettext --files-from=- --language=C++ --from-code=UTF-8 "$@" --sort-output --no-location \
        --no-wrap --output="$out" 2>"$work/xgettext.err" ||
        { cat "$work/xgettext.err" >&2; fail "xgettext failed"; }
}
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    extract "$work/code.pot" --keyword= --keyword=FE_TR --keyword=FE_N
sed -i 's/charset=CHARSET/charset=UTF-8/' "$work/code.pot"

# Every text of the code translated: msgcmp counts untranslated and fuzzy entries as missing.
msgcmp po/zh_CN.po "$work/code.pot" 2>"$work/missing" ||
    { cat "$work/missing" >&2; fail "po/zh_CN.po lacks the translation of texts above (scripts/update-po.sh, then translate)"; }
# The template lists what the code has, no more and no less.
msgcmp --use-untranslated po/fecrypt.pot "$work/code.pot" 2>"$work/stale" &&
    msgcmp --use-untranslated "$work/code.pot" po/fecrypt.pot 2>>"$work/stale" ||
    { cat "$work/stale" >&2; fail "po/fecrypt.pot is not the code's (run scripts/update-po.sh)"; }
msgfmt --check --strict -o "$work/zh_CN.mo" po/zh_CN.po || fail "msgfmt refuses po/zh_CN.po"

# The same placeholders on both sides (a value lost or doubled would go unnoticed otherwise).
msgexec -i po/zh_CN.po sh -c '
    [ -z "$MSGEXEC_MSGID" ] && exit 0
    text=$(cat)
    a=$(printf "%s" "$MSGEXEC_MSGID" | grep -o "%[1-9]" | sort | tr "\n" " ")
    b=$(printf "%s" "$text" | grep -o "%[1-9]" | sort | tr "\n" " ")
    [ "$a" = "$b" ] || { printf "placeholders differ: %s\n" "$MSGEXEC_MSGID" >&2; exit 1; }
' || fail "a translation's placeholders differ from its text's"

# fecrypt's own literals that read as English words (two or more in a row) and are not
# wrapped: each must be listed below with why it stays as it is.
find src/cli -name '*.cpp' | LC_ALL=C sort | extract "$work/all.pot" --extract-all
find src/cli -name '*.cpp' | LC_ALL=C sort |
    extract "$work/wrapped.pot" --keyword= --keyword=FE_TR --keyword=FE_N
sed -i 's/charset=CHARSET/charset=UTF-8/' "$work/all.pot" "$work/wrapped.pot"
msgcomm --unique --no-wrap --less-than=2 "$work/all.pot" "$work/wrapped.pot" -o "$work/only.pot" \
    2>/dev/null || true
allowed=(
    'System Error.  Code: ' # the system error's text that OneLine takes apart, not shown as is
    '# created: '           # the identity file's layout, as age-keygen writes it
    '# public key: '
    'used from a signal handler' # a static_assert's, for the compiler
)
unwrapped=$(msgexec -i "$work/only.pot" sh -c 'printf "%s\n" "$MSGEXEC_MSGID"' 2>/dev/null |
    grep -E '[A-Za-z]{2,} [a-z]{2,}' || true)
left=
while IFS= read -r text; do
    [ -n "$text" ] || continue
    ok=
    for a in "${allowed[@]}"; do [ "$text" = "$a" ] || [ "$text" = "${a% }" ] && ok=1; done
    for a in "${allowed[@]}"; do case $text in *"${a% }"*) ok=1 ;; esac; done
    [ -n "$ok" ] || left+="  $text"$'\n'
done <<<"$unwrapped"
[ -z "$left" ] || fail "English texts in src/cli not wrapped in FE_TR:"$'\n'"$left"
echo "catalog: $(grep -c '^msgid' "$work/code.pot") texts, all translated"
