#!/usr/bin/env bash
# The release check (part of ./test): runs the release script (scripts/package-windows.sh)
# twice with a throw-away signing certificate and minisign key, first here (reusing build-deb/
# and build-win*-release/) and then on a copy of the tree in another folder, from nothing,
# later, with another time zone, locale and umask, and checks that
#   - every release file of the two runs is the same bytes (diffoscope names any difference);
#   - every shipped .exe and .dll (in the zips, the installers, the uninstallers) verifies with
#     osslsigncode, and signing changed nothing else (scripts/pe_signature_only.py against the
#     file before signing), and the DLLs before signing are Debian's;
#   - SHA256SUMS holds for every release file and its minisign signature verifies, and a file
#     changed by one byte fails both checks;
#   - without the signing settings the release script builds unsigned and says so, and its
#     files are the signed ones less their signatures;
#   - the 64-bit portable zip, unpacked into a fresh folder, runs fecrypt.exe under Wine (an
#     age round trip through the DLLs beside it), and does not start without them.
# Needs scripts/deps.sh test windows package. The 32-bit programs run in
# scripts/windows32-check.sh only.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
here=$PWD
version=$(sed -n 's/^project(FileEncryptor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

fail() {
    echo "release check: FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d /tmp/fe-release-check.XXXXXX)
wineprefix=$here/build-win64/wineprefix
[ -d "$wineprefix" ] || wineprefix=$work/wineprefix
cleanup() {
    [ "$wineprefix" != "$work/wineprefix" ] ||
        WINEPREFIX=$wineprefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== a throw-away certificate and minisign key"
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -keyout "$work/sign-key.pem" \
    -out "$work/sign-cert.pem" -subj "/CN=FileEncryptor release check (throw-away)" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    2>/dev/null
minisign -G -W -p "$work/minisign.pub" -s "$work/minisign.key" </dev/null >/dev/null
export FE_SIGN_CERT=$work/sign-cert.pem FE_SIGN_KEY=$work/sign-key.pem
export FE_MINISIGN_KEY=$work/minisign.key

echo "== release, first build: here"
a=$here/build-release-check/out
FE_RELEASE_OUT=$a FE_SIGN_KEEP_UNSIGNED=$work/unsigned scripts/package-windows.sh
first=$(date +%s)

echo "== release, second build: a copy of the tree elsewhere, from nothing"
copy=$work/elsewhere/another-FileEncryptor
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$copy"
b=$work/out-b
(cd "$copy" && umask 0027 && TZ=Pacific/Chatham LC_ALL=zh_CN.UTF-8 FE_RELEASE_OUT=$b \
    scripts/package-windows.sh) >"$work/second.log" 2>&1 || { tail -n 40 "$work/second.log"; fail "the second build failed"; }
second=$(date +%s)

echo "== the two builds: the same bytes"
names=$(cd "$a" && ls)
[ "$names" = "$(cd "$b" && ls)" ] || fail "the two builds made other files: $names / $(cd "$b" && ls)"
[ "$(wc -l <<<"$names")" -eq 7 ] || fail "expected 7 release files: $names"
differ=()
for name in $names; do
    if cmp -s "$a/$name" "$b/$name"; then
        echo "same: $name"
    else
        differ+=("$name")
        # The checksums differ with any file; diffoscope names what differs in the files.
        case $name in SHA256SUMS*) continue ;; esac
        diffoscope --text "$work/diff.txt" "$a/$name" "$b/$name" >/dev/null 2>&1 || true
        echo "DIFFERENT: $name; diffoscope says:" >&2
        head -c 20000 "$work/diff.txt" >&2 || true
    fi
done
[ ${#differ[@]} -eq 0 ] || fail "the two builds differ in: ${differ[*]}"

echo "== checksums and their signature"
(cd "$a" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
minisign -Vm "$a/SHA256SUMS" -p "$work/minisign.pub" >/dev/null || fail "SHA256SUMS.minisig does not verify"
mkdir "$work/changed"
cp "$a/SHA256SUMS" "$a/SHA256SUMS.minisig" "$a"/*.zip "$work/changed/"
zip=$(cd "$work/changed" && ls *-win64-portable.zip)
printf 'x' | dd of="$work/changed/$zip" bs=1 seek=100 conv=notrunc status=none
! (cd "$work/changed" && sha256sum --quiet -c --ignore-missing SHA256SUMS >/dev/null 2>&1) ||
    fail "SHA256SUMS holds for a changed file"
printf '\n' >>"$work/changed/SHA256SUMS"
! minisign -Vm "$work/changed/SHA256SUMS" -p "$work/minisign.pub" >/dev/null 2>&1 ||
    fail "the signature verifies a changed SHA256SUMS"

echo "== Authenticode signatures of every shipped .exe and .dll"
verify() {
    osslsigncode verify -CAfile "$FE_SIGN_CERT" -in "$1" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "the signature of $1 does not verify"; }
}
# Signing changes nothing else: the file is the one before signing but for the signature, its
# place in the header, the header's checksum and the zeros that align the signature.
unchanged() { # SIGNED UNSIGNED
    python3 scripts/pe_signature_only.py "$1" "$2" || fail "signing changed more than the signature of $1"
}
checked=0
for arch in win64 win32; do
    triplet=x86_64-w64-mingw32
    [ $arch = win64 ] || triplet=i686-w64-mingw32
    unpacked=$work/zip-$arch
    mkdir -p "$unpacked"
    unzip -q "$a/FileEncryptor-$version-$arch-portable.zip" -d "$unpacked"
    stage=$here/build-$arch-release/stage
    for file in "$unpacked"/*.exe "$unpacked"/*.dll "$stage/uninstall.exe" \
        "$a/FileEncryptor-$version-$arch-setup.exe"; do
        verify "$file"
        kept=$work/unsigned/$arch/$(basename "$file")
        [ -f "$kept" ] || fail "no copy of $(basename "$file") from before signing"
        unchanged "$file" "$kept"
        checked=$((checked + 1))
    done
    for dll in libgcrypt-20.dll libgpg-error-0.dll; do
        cmp -s "$work/unsigned/$arch/$dll" "/usr/$triplet/bin/$dll" ||
            fail "$dll before signing is not Debian's"
    done
done
cp "$a/FileEncryptor-$version-win64-setup.exe" "$work/changed/setup.exe"
printf 'x' | dd of="$work/changed/setup.exe" bs=1 seek=4096 conv=notrunc status=none
! osslsigncode verify -CAfile "$FE_SIGN_CERT" -in "$work/changed/setup.exe" >/dev/null 2>&1 ||
    fail "the signature of a changed installer verifies"
echo "signatures: $checked files verified, each the same as before signing less its signature"

echo "== release without the signing settings: unsigned, and says so"
u=$work/out-unsigned
FE_SIGN_CERT= FE_SIGN_KEY= FE_MINISIGN_KEY= FE_RELEASE_OUT=$u scripts/package-windows.sh \
    >"$work/unsigned.log" 2>&1 || { tail -n 40 "$work/unsigned.log"; fail "the unsigned build failed"; }
grep -q '^== NOT SIGNED' "$work/unsigned.log" || fail "the unsigned build does not say so"
[ ! -e "$u/SHA256SUMS.minisig" ] || fail "an unsigned build signed SHA256SUMS"
cmp -s "$a/fileencryptor_$version"_*.deb "$u/fileencryptor_$version"_*.deb ||
    fail "the .deb differs between a signed and an unsigned release"
(cd "$u" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of the unsigned build does not hold"
for arch in win64 win32; do
    ! osslsigncode verify -CAfile "$FE_SIGN_CERT" -in "$u/FileEncryptor-$version-$arch-setup.exe" \
        >/dev/null 2>&1 || fail "the unsigned $arch installer carries a signature"
    mkdir -p "$work/unsigned-zip-$arch"
    unzip -q "$u/FileEncryptor-$version-$arch-portable.zip" -d "$work/unsigned-zip-$arch"
    [ "$(ls "$work/unsigned-zip-$arch")" = "$(ls "$work/zip-$arch")" ] ||
        fail "the unsigned $arch zip holds other files"
    for file in "$work/unsigned-zip-$arch"/*; do
        case $file in
        *.exe | *.dll) unchanged "$work/zip-$arch/$(basename "$file")" "$file" ;;
        *) cmp -s "$file" "$work/zip-$arch/$(basename "$file")" ||
            fail "$(basename "$file") differs between the signed and the unsigned $arch zip" ;;
        esac
    done
done
echo "unsigned: built, said so, the same files as the signed release but for the signatures"

echo "== the 64-bit portable zip, unpacked into a fresh folder, under Wine"
run=$work/zip-win64
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wine() { FE_WINEPREFIX=$wineprefix timeout 300 cmake/wine-run.sh "$@" </dev/null; }
got=$(wine "$run/fecrypt.exe" --version 2>&1 | tr -d '\r') || fail "fecrypt.exe from the zip did not run: $got"
[ "$got" = "fecrypt $version" ] || fail "fecrypt.exe --version: $got"
head -c 300001 /dev/urandom >"$work/plain.bin"
cp "$work/plain.bin" "$work/age.bin"
printf 'pass word 密码\n' >"$work/password"
wine "$run/fecrypt.exe" encrypt --quiet --format age --overwrite \
    --password-file "$(winpath "$work/password")" "$(winpath "$work/age.bin")" ||
    fail "fecrypt.exe from the zip did not encrypt"
[ "$(head -c 21 "$work/age.bin")" = "age-encryption.org/v1" ] || fail "no age file written"
wine "$run/fecrypt.exe" decrypt --quiet --overwrite \
    --password-file "$(winpath "$work/password")" "$(winpath "$work/age.bin")" ||
    fail "fecrypt.exe from the zip did not decrypt"
cmp -s "$work/plain.bin" "$work/age.bin" || fail "the age round trip of the zip's fecrypt.exe differs"
rm "$run/libgcrypt-20.dll" "$run/libgpg-error-0.dll"
! wine "$run/fecrypt.exe" --version >/dev/null 2>&1 ||
    fail "fecrypt.exe ran without the DLLs beside it: it does not use them"
echo "zip: fecrypt.exe runs from a fresh folder, an age round trip through the DLLs beside it"

now=$(date +%s)
echo "== release check passed: first build $((first - started)) s, second build" \
     "$((second - first)) s, checks $((now - second)) s"
