/*
 * Opens, closes and writes files through plain descriptors, with negative values meaning no file.
 * OpenFileByMode closes whatever the handle holds, so a new handle must be set to
 * kInvalidFileHandle first, or an unrelated descriptor could be closed.
 */
#include "platform/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/RecoveredFiles.h"

BOOL OpenFileByMode(FileHandle& handle, int mode, const char* path) {
    // This comes before the mode and path are checked, so a refused call also leaves the handle
    // invalid.
    CloseFileHandle(handle);
    int flags;
    switch (mode) {
        case FILE_OPEN_READ:
            flags = O_RDONLY;
            break;
        case FILE_OPEN_WRITE:
            flags = O_WRONLY;
            break;
        case FILE_OPEN_READ_WRITE:
            flags = O_RDWR;
            break;
        case FILE_CREATE_ALWAYS:
            flags = O_RDWR | O_CREAT | O_TRUNC;
            break;
        case FILE_OPEN_ALWAYS:
            flags = O_RDWR | O_CREAT;
            break;
        default:
            return FALSE;
    }
    if (path == nullptr) return FALSE;
    handle = ::open(path, flags | O_CLOEXEC, 0666);
    return handle >= 0 ? TRUE : FALSE;
}

void CloseFileHandle(FileHandle& handle) {
    if (handle >= 0) ::close(handle);
    handle = kInvalidFileHandle;
}

BOOL WriteFileExact(FileHandle handle, u32 n, const void* data) {
    if (handle < 0) return FALSE;
    int error = 0;
    return WriteExact(handle, data, n, &error) ? TRUE : FALSE;
}

BOOL WriteLineCRLF(FileHandle handle, u32 n, const char* text) {
    if (n == 0) return TRUE;
    if (!WriteFileExact(handle, n, text)) return FALSE;
    // The length test keeps text[n - 2] inside a one-byte text. A text ending in LF alone still
    // gets CR LF added.
    if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n') return TRUE;
    return WriteFileExact(handle, 2, "\r\n");
}
