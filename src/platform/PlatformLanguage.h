// The language the user reads, as far as the program has a catalog for it.
#pragma once

namespace fe::platform {

// Whether the user's language for messages is Chinese. The locale variables decide where one
// is set: LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty), Chinese
// when it starts with "zh". On Windows, where they are set only by a shell that brings them
// (MSYS2, Git for Windows) or by hand, the user's UI language decides otherwise
// (GetUserDefaultUILanguage, primary language Chinese).
bool UserReadsChinese();

} // namespace fe::platform
