#!/usr/bin/env bash
# Lays out what a Windows installer and portable zip carry, in STAGE: the programs given, the
# two LGPL libraries they use as Debian's DLLs (libgcrypt-20.dll, libgpg-error-0.dll, unchanged,
# so that a user can put another build of them in their place), the LGPL's text
# (COPYING.LIB.txt), and THIRD-PARTY.txt: which libraries these are, where their source is,
# and the copyright notices of them and of mingw-w64's runtime linked into the programs.
# Text files get Windows line ends. Every file gets the time SOURCE_DATE_EPOCH (default: the
# last commit's), so that the installer and the zip made from the stage are the same bytes
# from build to build.
#   usage: windows-stage.sh win64|win32 STAGE PROGRAM.exe...
set -euo pipefail
arch=$1 stage=$2
shift 2
case $arch in
win64) triplet=x86_64-w64-mingw32 runtime=mingw-w64-x86-64-dev ;;
win32) triplet=i686-w64-mingw32 runtime=mingw-w64-i686-dev ;;
*) echo "windows-stage.sh: no such architecture: $arch" >&2; exit 2 ;;
esac
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || date +%s)}

rm -rf "$stage"
mkdir -p "$stage"
for program in "$@"; do
    cp "$program" "$stage/"
done
cp "/usr/$triplet/bin/libgcrypt-20.dll" "/usr/$triplet/bin/libgpg-error-0.dll" "$stage/"

package() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
crlf() { sed 's/\r$//; s/$/\r/'; }
gcrypt_source=$(package libgcrypt-mingw-w64-dev)
gpg_error_source=$(package libgpg-error-mingw-w64-dev)
runtime_source=$(package "$runtime")
{
    cat <<TEXT
蓝松晚钟文件加密器 (FileEncryptor): third-party software
=========================================================

FileEncryptor.exe and fecrypt.exe use two libraries of the GnuPG project, shipped beside
them as DLLs, unchanged from Debian 12's packages:

  libgcrypt-20.dll     Libgcrypt, from Debian's libgcrypt-mingw-w64-dev
                       (source package ${gcrypt_source% *}, version ${gcrypt_source#* })
  libgpg-error-0.dll   Libgpg-error, from Debian's libgpg-error-mingw-w64-dev
                       (source package ${gpg_error_source% *}, version ${gpg_error_source#* })

Both are free software under the GNU Lesser General Public License, version 2.1 or (at
your option) any later version; its text is in COPYING.LIB.txt beside this file. You may
replace either DLL with another build of the same library and interface version (for
example one built from a changed source): the programs load whatever DLL of that name
stands beside them.

Their complete source, as built, is that of the Debian source packages named above, with
the versions given; on a Debian system: apt-get source ${gcrypt_source% *}=${gcrypt_source#* }
and apt-get source ${gpg_error_source% *}=${gpg_error_source#* }.

Linked into the programs themselves is the runtime of the mingw-w64 compiler (its C runtime
start-up code and winpthreads, from Debian's $runtime, source package ${runtime_source% *},
version ${runtime_source#* }); its notices are at the end of this file. The C++ and GCC
runtime libraries linked in are covered by the GCC Runtime Library Exception, which asks
for no notice.


Libgcrypt: copyright and licence notices, as Debian gives them
---------------------------------------------------------------

TEXT
    cat /usr/share/doc/libgcrypt-mingw-w64-dev/copyright
    printf '\n\nLibgpg-error: copyright and licence notices, as Debian gives them\n'
    printf -- '------------------------------------------------------------------\n\n'
    cat /usr/share/doc/libgpg-error-mingw-w64-dev/copyright
    printf '\n\nmingw-w64 runtime: copyright and licence notices, as Debian gives them\n'
    printf -- '-----------------------------------------------------------------------\n\n'
    cat "/usr/share/doc/$runtime/copyright"
} | crlf >"$stage/THIRD-PARTY.txt"
crlf </usr/share/common-licenses/LGPL-2.1 >"$stage/COPYING.LIB.txt"

chmod 0644 "$stage"/*
touch -h -d "@$epoch" "$stage"/*
