// Notices and links: the modal information box titled "提示" and the request to open a target
// (web address or file) with the desktop's default handler.
#pragma once

#include <QString>
#include <functional>

namespace fe {

// A modal information box titled "提示" with the information icon and one OK button; returns
// when the user has closed it.
void ShowInfoMessage(const QString& Text);

// Opens Target, with the folder part of Target as working directory where it has one. A target
// that is an executable file (execute permission, and an ELF image or a "#!" script) is started
// itself, with Parameters as its arguments (split on blanks outside double quotes, as a command
// line; no shell is involved). Any other target, a document or a web address, goes to the
// desktop's default handler, which takes the target alone: non-empty Parameters with such a
// target give false and start nothing. Target is passed as one argument, never through a
// shell command line. Returns true only when the request was accepted: false for a missing
// file or when no program could be started.
// A target is a local file (a path, or a file: URL) unless it has a scheme such as https: or
// mailto: and names no existing file. The folder part of a file is everything up to its last
// "/"; a bare name and a web address have none (the current folder is used). The handler is
// xdg-open, or the program named by the environment variable FE_OPEN_COMMAND when that is set
// (for tests: a stand-in that records its arguments instead of opening anything).
bool OpenWithShell(const QString& Target, const QString& Parameters);

// Test seams: while set, ShowInfoMessage / OpenWithShell call these instead of showing a box or
// starting a program. The open hook is called after the target has been sorted and checked
// (a missing file, or parameters for a document, still give false without a call), with the
// working directory worked out
// (absolute, ending in "/", or empty); its result is OpenWithShell's. Set to {} to restore the
// real behaviour.
void SetInfoMessageHook(std::function<void(const QString& Text)> Hook);
void SetOpenWithShellHook(std::function<bool(const QString& Target, const QString& Parameters,
                                             const QString& WorkingDirectory)>
                              Hook);

} // namespace fe
