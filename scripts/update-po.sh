#!/usr/bin/env bash
# Extracts every text wrapped in FE_TR (platform/Translate.h) from the sources into
# po/fecrypt.pot and merges it into po/zh_CN.po, whose new or changed entries then want their
# translation (msgmerge marks changed ones fuzzy). The test cli_catalog_complete fails while
# any text of the code lacks one.
set -euo pipefail
cd "$(dirname "$0")/.."
# Sorted by text and without the places of each, so that a change in the code moves no entry
# and two branches' new texts merge as lines apart.
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort | xgettext --files-from=- \
    --language=C++ --from-code=UTF-8 --keyword= --keyword=FE_TR --keyword=FE_N \
    --flag=FE_TR:1:no-c-format --flag=FE_N:1:no-c-format \
    --add-comments=TRANSLATORS: --sort-output --no-location --no-wrap --package-name=fecrypt \
    --msgid-bugs-address=maintainers@example.com --output=po/fecrypt.pot
# xgettext dates the template; a fixed date keeps the file as it was when nothing changed.
sed -i -e 's/^"POT-Creation-Date: .*\\n"$/"POT-Creation-Date: 2026-12-15 09:00+0000\\n"/' \
    -e 's/charset=CHARSET/charset=UTF-8/' po/fecrypt.pot
if [ -f po/zh_CN.po ]; then
    msgmerge --quiet --update --backup=none --no-wrap --sort-output --no-fuzzy-matching po/zh_CN.po po/fecrypt.pot
else
    msginit --no-translator --no-wrap --locale=zh_CN.UTF-8 --input=po/fecrypt.pot \
        --output-file=po/zh_CN.po
fi
