// The tree of carved files: a "Raw Files" root, one folder per carving type named after the
// type's description, and in it the files "FILE001.JPG", "FILE002.JPG"... A type with more than
// 300 files has its files in group folders of 300 ("1-300", "301-600", ..., the last one named
// after its first and last file). Records whose length is still unknown are measured on the
// device by the analyser of their kind.
#pragma once

#include <vector>

#include "platform/Types.h"
#include "platform/WorkerEntry.h"
#include "scan/carving/RawFileInfo.h"

class CFileNode;
class CFileSystemNode;
class IStorageDevice;
class IIsClusterUsed;
class IDIRBuildCallback;

constexpr u32 kFilesPerGroup = 300;

class CRawFileTreeBuilder {
public:
    CRawFileTreeBuilder();
    ~CRawFileTreeBuilder() = default;

    // Build on the calling thread, or with onWorker on one worker thread while wait runs. None when
    // carved files are turned off or the thread could not be started. A memory problem of the
    // worker is raised again here.
    CFileSystemNode* Run(IDIRBuildCallback* callback, const IIsClusterUsed* map, IIterator<CRawFileInfo*>* records,
                         IStorageDevice* device, bool onWorker, const WorkerWait& wait = {});
    CFileSystemNode* Build(IStorageDevice* device, IIterator<CRawFileInfo*>* records, const IIsClusterUsed* map,
                           IDIRBuildCallback* callback);

private:
    void AddFile(const CRawFileInfo& record, u64 length);
    void FinishGroups();

    CFileSystemNode* m_pRoot = nullptr;
    std::vector<u32> m_fileCounters;
    std::vector<CFileNode*> m_typeFolders;   // the folder under the root of each type
    std::vector<CFileNode*> m_groupFolders;  // the group folder receiving files, once a type has groups
};

// The records whose start sector the map does not mark as used (all of them without a map).
u64 CountRawFiles(IIterator<CRawFileInfo*>* records, const IIsClusterUsed* map);
