// The recovery writer: turns found files back into real files.
//
// One entry writes a single node to a path (preview, thumbnails, the list's recover command);
// another writes every checked node below a folder into a destination folder, recreating the
// folders and making names unique. Data is read from the device the tree was built from, run by
// run: plain runs are copied, holes become zeros, NTFS-compressed units are decoded, and files
// the Windows file-encryption service encrypted are written in the raw form that the service's
// raw import takes (there is no such import here, so that raw form is the file's content).
//
// Names come from the disk and are untrusted: each becomes one safe path component, and files and
// folders are created relative to open folder handles, so nothing is written outside the
// destination. A file that cannot be written whole, or whose writing is cancelled, is removed
// again instead of staying behind empty or cut short under its real name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

class CFileNode;
class IStorageDevice;

// Progress and cancellation of a recovery, implemented by the recovery, extraction and preview
// dialogs and called on the writer's worker thread. Every operation answers -1 once the user has
// cancelled.
class IFileRecoverCallback {
public:
    virtual int Begin(int fileCount, u64 totalBytes) = 0;  // the writer never calls it
    virtual int AddFiles(int n) = 0;                        // n files finished
    virtual int AddBytes(u64 n) = 0;                        // n more bytes written
    virtual int SubtractBytes(u32 n) = 0;                   // bytes counted that are not the file's
    virtual int SetCurrentFile(const char* name) = 0;       // before a file is written
    virtual int Poll() = 0;                                 // lets the user interface run

protected:
    ~IFileRecoverCallback() = default;
};

// Results of RecoverFileCore and of the folder walk.
enum RecoverResult : int { RECOVER_OK = 0, RECOVER_FAILED = 1, RECOVER_CANCELLED = 2 };

// One per call.
struct RecoveryContext {
    IFileRecoverCallback* pCallback = nullptr;
    IStorageDevice* pDevice = nullptr;
    u64 u64VolumeStartSector = 0;
    u32 dwSectorsPerCluster = 0;
    u32 dwFlag = 1;
    // Encrypted files written in their raw import form during this call.
    u32 dwEncryptedRawFiles = 0;
    // Sectors that could not be read and were written as zeros during this call.
    u64 u64UnreadableSectors = 0;
    // The range of unreadable sectors not yet logged, and whether a run outside the device was
    // logged for the current file.
    u64 u64BadRangeFirst = 0;
    u64 u64BadRangeCount = 0;
    bool bRunOutsideLogged = false;
    std::vector<u8> buffer;  // read and staging buffer (1 MiB), allocated on first use
};

// Runs while a threaded entry waits for its worker, between waits of 10 ms (the user interface
// passes its event pump; null just waits).
using RecoveryPump = std::function<void()>;

// The argument block of RecoverFile, owned by the caller for the duration of the call.
struct RecoverFileArgs {
    int nResult = RECOVER_FAILED;   // the writer's code
    int nReturn = 0;                // the worker's return
    IFileRecoverCallback* pCallback = nullptr;
    IStorageDevice* pDevice = nullptr;
    CFileNode* pNode = nullptr;
    std::string strPath;
    RecoveryPump pump;
    u32 dwEncryptedRawFiles = 0;
};

// The argument block of RecoverFolder.
struct RecoverFolderArgs {
    int nResult = RECOVER_OK;
    int nReturn = 0;
    IFileRecoverCallback* pCallback = nullptr;
    IStorageDevice* pDevice = nullptr;
    CFileNode* pNode = nullptr;
    std::string strPath;           // the destination folder
    std::string strCreatedFolder;  // the top folder made in it
    RecoveryPump pump;
    u32 dwEncryptedRawFiles = 0;
    u32 dwFailedFiles = 0;
};

// Writes one file node to path (created, or replaced when it exists). 0 success, 1 failed,
// 2 cancelled; on 1 and 2 nothing is left at path.
int RecoverFileCore(RecoveryContext& context, CFileNode* node, const char* path);

// Serialises the extraction of one node between threads (the mutex "File" + the node's address in
// lower-case hexadecimal), runs RecoverFileCore with a fresh context and stores its code in the
// block. 1 on success, else 0.
int RecoverFileWithMutex(RecoverFileArgs* args);

// With threaded = 0 runs RecoverFileWithMutex on the calling thread; otherwise on a new thread,
// pumping until it is done (0 when the thread cannot start). Answers the worker's return; the
// writer's code is in the block. Memory running out fails the file (code 1); any other exception
// of the worker is raised again here.
int RecoverFile(IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* node, RecoverFileArgs* args,
                const char* path, int threaded);

// Writes every checked node below folderNode into a new folder named after it inside destination
// (made when missing), on a worker thread. Answers 1 when the walk ran, 0 when the node has no
// properties or is not checked; the walk's code (0 or 2) is left in the block and the created top
// folder in *createdFolder (when not null) and in the block. Memory running out ends the walk
// with code 1; any other exception of the worker is raised again here.
int RecoverFolder(IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* folderNode,
                  RecoverFolderArgs* args, const char* destination, std::string* createdFolder);

// The name of the per-node extraction mutex.
std::string FileMutexName(const CFileNode* node);
