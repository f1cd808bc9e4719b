// Access lists of files on Windows, for the tests that check who may open what a run wrote
// (scratch files, kept access lists, key files).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fe::test {

// The access list of a file as SDDL text ("D:P(A;;FA;;;WD)..."), empty when it cannot be read.
std::wstring AccessList(const std::filesystem::path& Path);
// Whom the allowing entries of an access list in SDDL text let in ("SY" of "(A;;FA;;;SY)").
std::vector<std::wstring> Allowed(const std::wstring& List);
// The user this program runs as, as an SDDL string ("S-1-5-21-...").
std::wstring ThisUser();

} // namespace fe::test
