// Getting the password: never from the command line (other users can read a process's
// arguments), but from the first line of a file or standard input, or from the terminal
// without echo.
#pragma once

#include "cipher/FileCipher.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace fe::cli {

// The longest password line taken, in bytes without its line end. No key uses more than the
// first 32 bytes of the password's UTF-16 form; the bound keeps an endless line (a password
// file of /dev/zero) from filling the memory.
inline constexpr std::size_t MaxPasswordBytes = 4096;

// The first line of Path ("-" = standard input), without its "\n" or "\r\n", as UTF-16.
// One leading byte-order mark (U+FEFF, which Windows editors put before UTF-8 text) is dropped.
// Throws TCliError (exit 2) when the file cannot be read, the line is longer than
// MaxPasswordBytes, not valid UTF-8 or holds a NUL byte (a file saved as UTF-16 without a
// byte-order mark), another control character or a format character (FormatCharacters.h: a
// second byte-order mark, a zero-width space), and TCliCancelled when Cancel becomes set
// while waiting for the line.
std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel);

// How many of the password's characters (code points) the key of KeySize depends on at all,
// and in Total how many it has: the format takes only the first bytes of the password's
// UTF-16 form, as many as it has code units, at most the key's length.
int PasswordCharacters(const std::u16string& Password, TAesKeySize KeySize, int& Total);
// The warning fecrypt prints when characters of the password do not count; empty when all do.
std::string PasswordLengthWarning(const std::u16string& Password, TAesKeySize KeySize);

// Asks on the user's terminal (/dev/tty; the console on Windows) with echo off, a second time
// when Confirm is set (skipped for an empty first answer, which the run refuses anyway). The
// terminal's settings are restored on every way out. Throws TCliError when there is no
// terminal or the two answers differ, and TCliCancelled when Cancel becomes set while waiting
// (the handlers of Console.h set it: SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break).
std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel);
// The same for the age files' new password of fecrypt convert, asked twice ("新密码：").
std::u16string ReadNewPasswordFromTerminal(const std::atomic<bool>& Cancel);
// The passphrase of an encrypted identity file: of the file Name when it is to be opened
// ("密钥文件“NAME”的密码："), or, with Confirm, of a new one, asked twice.
std::u16string ReadKeyPassphraseFromTerminal(const std::string& Name, bool Confirm,
                                             const std::atomic<bool>& Cancel);

} // namespace fe::cli
