// The per-user folder for everything the program writes about itself: the log, scan states, the
// update time stamp and crash dumps. It is $XDG_STATE_HOME/sv, or ~/.local/state/sv when that
// variable is unset or not an absolute path.
//
// The program usually runs as root to read disks raw, and these files hold names and data from
// the disks it rescues, so the folder is private: made with mode 0700, refused when it is a
// symbolic link or belongs to another user, and its mode tightened to 0700 when it is ours.
#pragma once

#include <string>

// The folder's path (no trailing slash), made when missing. Empty when it cannot be made safe.
std::string StateFolder();

// The path of one file in the state folder, or empty when the folder is not usable.
std::string StateFilePath(const char* fileName);
