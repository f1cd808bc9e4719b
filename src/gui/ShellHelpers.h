// Notices and links: the modal information box titled "提示" and the request to open a target
// (web address or file) with the desktop's default handler.
#pragma once

#include <QString>
#include <functional>

namespace fe {

// A modal information box titled "提示" with the information icon and one OK button; returns
// when the user has closed it.
void ShowInfoMessage(const QString& Text);

// Opens Target with the desktop's default handler (a web address in the browser, a file with
// its application), with the folder part of Target as working directory where it has one.
// Target is passed as one argument, never through a shell command line. Returns true only when
// the request was accepted: false for a missing file or when no handler could be started.
bool OpenWithShell(const QString& Target, const QString& Parameters);

// Test seams: while set, ShowInfoMessage / OpenWithShell call these instead of showing a box or
// starting a program. Set to {} to restore the real behaviour.
void SetInfoMessageHook(std::function<void(const QString& Text)> Hook);
void SetOpenWithShellHook(std::function<bool(const QString& Target, const QString& Parameters,
                                              const QString& WorkingDirectory)>
                              Hook);

}  // namespace fe
