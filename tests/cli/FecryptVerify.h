// What the tests of fecrypt verify share: the line a file got, and a folder's whole state
// (names and contents) to show that nothing was written.
#pragma once

#include <map>
#include <string>

namespace fe::test::cli {

// The line "fecrypt: ok: FILE (...)" or "fecrypt: error: FILE: ..." of File in Err; empty when
// it has none.
std::string VerifyLine(const std::string& Err, const std::string& File);

// Every path below Dir with its content ("<folder>" for a folder).
using TFolderState = std::map<std::string, std::string>;
TFolderState StateOf(const std::string& Dir);

} // namespace fe::test::cli
