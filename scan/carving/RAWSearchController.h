// The searcher of the complete scan that finds files by their signatures, without any file
// system. Every sector of a step whose first word is not zero is offered to the analysers that
// its first byte can concern, in the order of the process-wide list; the first that recognises
// the sector as the start of a file of its type gives a new carved-file record. A file whose
// header does not tell its length is measured 20 steps later from the ring of recently read
// steps; one that continues past what the ring holds is left for the carved-file tree, which
// measures it on the device.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <vector>

#include "scan/FileSystemSearchController.h"
#include "storage/BufferStorageDevice.h"

class IRawFileAnalyser;
struct CRawFileInfo;

constexpr u32 kRingChunks = 20;

class CRAWSearchController : public IFileSystemSearchController {
public:
    CRAWSearchController() = default;
    ~CRAWSearchController() override;

    void SetDevice(IStorageDevice* device) override { m_pStorageDevice = device; }
    void SetSectorsPerStep(u32 sectors) override { m_dwSectorsPerStep = sectors; }
    void BeginSearch() override;
    void EndSearch() override;
    int Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) override;
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>&) override {}
    void SetRawFileInfoContainer(CRawFileInfoContainer* container) override { m_pContainer = container; }
    void SaveState(IRSData*) override {}
    void LoadState(IRSData*) override {}
    u32 GetKind() const override { return SEARCH_KIND_RAW; }

    size_t PendingCount() const { return m_pending.size(); }

private:
    void BuildDispatch();
    void ResolvePending(u64 stepCount);
    void AppendBlankChunk();
    void AnalyseStep(const u8* bytes, u64 firstSector, u64 sectorCount, SearchStatistics* statistics);

    IStorageDevice* m_pStorageDevice = nullptr;
    u32 m_dwSectorsPerStep = 1000;
    CRawFileInfoContainer* m_pContainer = nullptr;
    CBufferStorageDevice m_ring;
    std::list<CRawFileInfo*> m_pending;  // records of the container still without a length, oldest first
    std::unique_ptr<u8[]> m_stepBuffer;
    u64 m_u64NextSector = 0;             // where the next step must begin for the ring to stay numbered
    // For each value of a sector's first byte, the analysers (one per class, in list order) whose
    // signature allows it.
    std::array<std::vector<IRawFileAnalyser*>, 256> m_dispatch;
    bool m_bAnyAnalyser = false;
};
