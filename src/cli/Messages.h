// fecrypt's language: English, or Chinese under a Chinese locale (PlatformLanguage.h), one
// language for everything it prints. Its own texts go through FE_TR (platform/Translate.h)
// and the zh_CN catalog: on Linux the .mo file installed beside the program
// (PREFIX/share/locale/zh_CN/LC_MESSAGES/fecrypt.mo, found from the program's own place, so
// that a build folder's fecrypt finds the build's), on Windows the same file built into the
// program. Read by the program itself, not by the C library's gettext, which would need the
// locale generated on the system to translate anything.
#pragma once

#include "stream/Exceptions.h"

#include <exception>
#include <string>

namespace fe::cli {

// Chooses the language once at the start (before any thread): Chinese when the user reads it
// and the catalog is found and sound, else English.
void ChooseLanguage();
bool SpeaksChinese();

// The kinds of line fecrypt prints on standard error: "fecrypt: error: TEXT" and the like.
enum class TLine { Error, Hint, Warning, Note, Done, Ok };
// The line of that kind, in fecrypt's language, with its line end.
std::string Line(TLine Kind, const std::string& Text);
// The same of a file: "fecrypt: error: FILE: TEXT".
std::string Line(TLine Kind, const std::string& File, const std::string& Text);

// The notices at the end of a run, on a line of their own.
enum class TNotice { Encrypted, Decrypted, Converted, Cancelled };
std::string Notice(TNotice Kind);

// What fecrypt says of an error. The library's texts that are Chinese for the windows come
// through the catalog by their template (English msgids, the windows' Chinese as their
// translation); in Chinese the others are the windows' words, built from the error's parts
// (gui::ErrorText), and in English the message as thrown.
std::string ErrorMessage(const std::exception& Error);
std::string ErrorMessage(const TErrorParts& Parts, TErrorKind Kind, const std::string& Message);

} // namespace fe::cli
