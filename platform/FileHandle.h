// Plain file handles for the files the program itself writes and reads back: disk images and
// their slice lists, scan-state files, recovered files.
#pragma once

#include "platform/Types.h"

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

// Modes of OpenFileByMode.
enum FileOpenMode : int {
    FILE_OPEN_READ = 0,         // read, the file must exist
    FILE_OPEN_WRITE = 1,        // write, the file must exist
    FILE_OPEN_READ_WRITE = 2,   // read and write, the file must exist
    FILE_CREATE_ALWAYS = 3,     // read and write, created or emptied
    FILE_OPEN_ALWAYS = 4,       // read and write, created when missing, kept otherwise
};

// Closes an open handle first, then opens path in the mode. Any other mode fails. TRUE when the
// handle is valid.
BOOL OpenFileByMode(FileHandle& handle, int mode, const char* path);

// Closes a valid handle and makes it invalid.
void CloseFileHandle(FileHandle& handle);

// TRUE only when all n bytes were written (FALSE for an invalid handle).
BOOL WriteFileExact(FileHandle handle, u32 n, const void* data);

// Writes the n bytes of text and then CR LF, unless the text already ends with CR LF. Nothing for
// n = 0 (TRUE). FALSE when a write fails.
BOOL WriteLineCRLF(FileHandle handle, u32 n, const char* text);
