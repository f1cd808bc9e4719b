#!/usr/bin/env bash
# fecrypt.exe under Wine and the Linux fecrypt make the same bytes from the same password, key
# size and content, and each decrypts what the other made. The password file of the Windows
# side is as Notepad saves it (byte-order mark, CRLF). Age files (random, so never the same
# bytes) go both ways too, binary and armoured, and so does one of the age command where it is
# installed (it is not on Windows); so do files to SSH keys that ssh-keygen made.
#   usage: same_files_as_linux.sh WINE_RUN FECRYPT.exe LINUX_FECRYPT
set -euo pipefail
wine_run=$1
exe=$2
linux=$3

dir=$(mktemp -d "${TMPDIR:-/tmp}/fecrypt-same.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Wine turns the command line into UTF-16 by the locale: a UTF-8 one, whatever the caller has.
# fecrypt.exe takes its language from LC_MESSAGES where LC_ALL is empty: Chinese, so that its
# notices show the UTF-8 of the console output.
win() { (cd "$dir/win" && LC_ALL= LANG=C.UTF-8 LC_MESSAGES=zh_CN.UTF-8 "$wine_run" "$exe" "$@"); }
lin() { (cd "$dir/lin" && LC_ALL= LC_MESSAGES= LANG=C.UTF-8 "$linux" "$@"); }

mkdir "$dir/win" "$dir/lin"
printf '\xEF\xBB\xBF密码 Pässwörd 😀\r\n' >"$dir/win/pw"
printf '密码 Pässwörd 😀\n' >"$dir/lin/pw"
head -c 100001 /dev/urandom >"$dir/plain"

for bits in 128 192 256; do
    for side in win lin; do
        cp "$dir/plain" "$dir/$side/数据 $bits.bin"
    done
    # The notice on standard error, standard output left for data.
    out=$(win encrypt --key-size "$bits" --password-file pw "数据 $bits.bin" 2>&1 >"$dir/stdout")
    printf '%s\n' "$out" | grep -qx '加密完成' || fail "fecrypt.exe said '$out' (as UTF-8 on a pipe)"
    [ ! -s "$dir/stdout" ] || fail "fecrypt.exe wrote '$(cat "$dir/stdout")' on standard output"
    lin encrypt --quiet --key-size "$bits" --password-file pw "数据 $bits.bin"
    cmp "$dir/win/已加密-数据 $bits.bin" "$dir/lin/已加密-数据 $bits.bin" ||
        fail "AES-$bits: fecrypt.exe and the Linux fecrypt made different files"

    # Each side decrypts the other's file, in place.
    cp "$dir/win/已加密-数据 $bits.bin" "$dir/lin/from-windows.bin"
    cp "$dir/lin/已加密-数据 $bits.bin" "$dir/win/from-linux.bin"
    lin decrypt --quiet --overwrite --key-size "$bits" --password-file pw from-windows.bin
    win decrypt --quiet --overwrite --key-size "$bits" --password-file pw from-linux.bin
    cmp "$dir/plain" "$dir/lin/from-windows.bin" || fail "AES-$bits: Linux cannot decrypt Windows' file"
    cmp "$dir/plain" "$dir/win/from-linux.bin" || fail "AES-$bits: Windows cannot decrypt Linux' file"
    rm "$dir/lin/from-windows.bin" "$dir/win/from-linux.bin"
done
echo "same files from fecrypt.exe and the Linux fecrypt for AES-128, -192 and -256"

for armor in "" --armor; do
    for side in win lin; do
        cp "$dir/plain" "$dir/$side/age$armor.bin"
    done
    win encrypt --quiet --format age $armor --password-file pw "age$armor.bin"
    lin encrypt --quiet --format age $armor --password-file pw "age$armor.bin"
    cp "$dir/win/已加密-age$armor.bin.age" "$dir/lin/from-windows.age"
    cp "$dir/lin/已加密-age$armor.bin.age" "$dir/win/from-linux.age"
    lin decrypt --quiet --overwrite --password-file pw from-windows.age
    win decrypt --quiet --overwrite --password-file pw from-linux.age
    cmp "$dir/plain" "$dir/lin/from-windows.age" || fail "age$armor: Linux cannot decrypt Windows' file"
    cmp "$dir/plain" "$dir/win/from-linux.age" || fail "age$armor: Windows cannot decrypt Linux' file"
    rm "$dir/lin/from-windows.age" "$dir/win/from-linux.age"
done
# A wrong password is told as such, and nothing is written.
printf 'wrong\r\n' >"$dir/win/wrong"
cp "$dir/lin/已加密-age.bin.age" "$dir/win/wrong.age"
if out=$(win decrypt --password-file wrong wrong.age 2>&1); then fail "a wrong password was taken"; fi
case $out in *"wrong.age：密码错误"*) ;; *) fail "fecrypt.exe said '$out' for a wrong password" ;; esac
[ ! -e "$dir/win/已解密-wrong" ] || fail "a wrong password left an output"
if command -v age >/dev/null && command -v python3 >/dev/null; then
    pty=$(dirname "$0")/../age/age_pty.py
    printf '密码 Pässwörd 😀\n' | python3 "$pty" -p -a -o "$dir/win/by-age.age" "$dir/plain" 2>/dev/null
    win decrypt --quiet --password-file pw by-age.age
    cmp "$dir/plain" "$dir/win/已解密-by-age" || fail "Windows cannot decrypt the age command's file"
fi
echo "age files of fecrypt.exe and the Linux fecrypt open on the other side"

# Keys: an encrypted identity file made on Linux (binary and armoured) opens in fecrypt.exe -i
# with the passphrase of a file as Notepad saves it, and keygen -y of it agrees; files to a
# key made by fecrypt.exe keygen open on Linux, through standard streams too.
for armor in "" --armor; do
    key=key$armor.age
    pub=$(lin keygen --passphrase $armor --password-file pw -o "$key" 2>&1 >/dev/null)
    pub=${pub#Public key: }
    cp "$dir/lin/$key" "$dir/win/$key"
    got=$(win keygen -y --password-file pw "$key" | tr -d '\r')
    [ "$got" = "$pub" ] || fail "keygen -y of Linux' $key under Wine gave '$got', not '$pub'"
    lin encrypt --quiet --recipient "$pub" -o "$dir/win/to-key$armor.age" "$dir/plain"
    win decrypt --quiet -i "$key" --password-file pw -o "to-key$armor.out" "to-key$armor.age"
    cmp "$dir/plain" "$dir/win/to-key$armor.out" || fail "Windows cannot open a file to Linux' $key"
    printf 'wrong\r\n' >"$dir/win/wrong"
    if out=$(win decrypt -i "$key" --password-file wrong -o x "to-key$armor.age" 2>&1); then
        fail "a wrong passphrase opened $key"
    fi
    # In Chinese a run's error about a key file is said in the windows' words, of the key.
    case $out in *"to-key$armor.age：密码错误：这个密码打不开密钥文件“$key”"*) ;;
        *) fail "fecrypt.exe said '$out' for a wrong passphrase" ;; esac
done
pub=$(win keygen -o win-key.txt 2>&1 >/dev/null | tr -d '\r')
pub=${pub#公钥：}
cp "$dir/win/win-key.txt" "$dir/lin/win-key.txt"
[ "$(lin keygen -y win-key.txt)" = "$pub" ] || fail "Linux reads another key from fecrypt.exe's key file"
win encrypt --recipient "$pub" - <"$dir/plain" >"$dir/lin/from-win-key.age"
lin decrypt --quiet -i win-key.txt -o - - <"$dir/lin/from-win-key.age" >"$dir/lin/from-win-key.out"
cmp "$dir/plain" "$dir/lin/from-win-key.out" || fail "Linux cannot open a file to fecrypt.exe's key"
echo "keys and encrypted identity files of either side work on the other"

# SSH keys of ssh-keygen (where it is installed): each side encrypts to the public keys, of
# both types in one file, and the other opens it with each private key (OpenSSH's Ed25519,
# PEM RSA), read from a Windows-made CRLF copy on the Windows side.
if command -v ssh-keygen >/dev/null; then
    ssh-keygen -q -t ed25519 -N '' -C ed@test -f "$dir/lin/ed"
    ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C rsa@test -f "$dir/lin/rsa"
    for key in ed rsa; do
        sed 's/$/\r/' "$dir/lin/$key" >"$dir/win/$key"
        cp "$dir/lin/$key.pub" "$dir/win/$key.pub"
    done
    cat "$dir/lin/ed.pub" "$dir/lin/rsa.pub" >"$dir/lin/both.pub"
    cp "$dir/lin/both.pub" "$dir/win/both.pub"
    for side in win lin; do
        cp "$dir/plain" "$dir/$side/ssh.bin"
    done
    win encrypt --quiet --recipients-file both.pub --armor ssh.bin
    lin encrypt --quiet --recipients-file both.pub ssh.bin
    for key in ed rsa; do
        cp "$dir/win/已加密-ssh.bin.age" "$dir/lin/from-windows.age"
        cp "$dir/lin/已加密-ssh.bin.age" "$dir/win/from-linux.age"
        lin decrypt --quiet --overwrite -i "$key" from-windows.age
        win decrypt --quiet --overwrite -i "$key" from-linux.age
        cmp "$dir/plain" "$dir/lin/from-windows.age" ||
            fail "ssh $key: Linux cannot decrypt Windows' file"
        cmp "$dir/plain" "$dir/win/from-linux.age" ||
            fail "ssh $key: Windows cannot decrypt Linux' file"
    done
    if command -v age >/dev/null; then
        age -R "$dir/lin/both.pub" -o "$dir/win/by-age-ssh.age" "$dir/plain"
        for key in ed rsa; do
            cp "$dir/win/by-age-ssh.age" "$dir/win/by-age-$key.age"
            win decrypt --quiet --overwrite -i "$key" "by-age-$key.age"
            cmp "$dir/plain" "$dir/win/by-age-$key.age" ||
                fail "ssh $key: Windows cannot decrypt the age command's file"
        done
    fi
    echo "age files to SSH keys of fecrypt.exe and the Linux fecrypt open on the other side"
fi
