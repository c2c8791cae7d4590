// Showing a Word or Excel document that the preview cannot show: the desktop's viewer is started
// on a copy of it.
//
// The copy lies in a folder of its own inside the temporary-file holder's private folder and
// keeps until the program ends: the caller deletes its extracted file right after this returns,
// and the opener may return before the viewer has read the file. The copy is named after the
// title (the found file's own name), so that the viewer shows that name and picks its program by
// the real extension. The viewer is started through QProcess with the path as one argument: no
// shell ever reads the name, whatever it holds.
//
// Bringing the viewer's window to the front by its title, and waiting while it is shown, cannot be
// done here: another program's windows belong to the window manager.
#pragma once

#include <QString>

// The program that opens a document with the desktop's choice of viewer.
inline constexpr const char* kDesktopOpener = "xdg-open";

// True when the viewer was started. Nothing happens for a file that is no compound file, or when
// the copy cannot be made. viewer is the program to start (the desktop opener unless given);
// *copy, when given, receives the path of the copy it was handed.
bool OpenWithDocPeek(const QString& path, const QString& title, const QString& viewer = QString(),
                     QString* copy = nullptr);

// The file name the copy takes: the last part of title with every '/' gone; when that leaves
// nothing usable, "document" with the extension of path.
QString ViewerCopyName(const QString& path, const QString& title);
