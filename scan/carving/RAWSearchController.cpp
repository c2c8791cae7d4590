#include "scan/carving/RAWSearchController.h"

#include <cstring>
#include <typeinfo>

#include "filesystems/ScanOptions.h"
#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"

CRAWSearchController::~CRAWSearchController() {
    m_ring.Close();
    m_pending.clear();
}

void CRAWSearchController::BuildDispatch() {
    for (auto& bucket : m_dispatch) bucket.clear();
    m_bAnyAnalyser = false;
    std::vector<IRawFileAnalyser*> distinct;
    for (IRawFileAnalyser* analyser : GetRawFileAnalyserList().Items()) {
        // Analysers keep no state between calls, so a second instance of a class can never accept
        // a sector the first one refused: asking it again would only cost time.
        bool seen = false;
        for (IRawFileAnalyser* other : distinct) seen = seen || typeid(*other) == typeid(*analyser);
        if (seen) continue;
        distinct.push_back(analyser);
        std::bitset<256> firstBytes;
        analyser->GetFirstBytes(firstBytes);
        for (u32 b = 0; b < 256; ++b) {
            if (firstBytes.test(b)) m_dispatch[b].push_back(analyser);
        }
        m_bAnyAnalyser = true;
    }
}

void CRAWSearchController::BeginSearch() {
    RebuildRawFileAnalyserList(GetRawFileAnalyserList(), GetScanOptions().m_raw.m_vecRawTypeIds);
    BuildDispatch();
    if (m_dwSectorsPerStep == 0) m_dwSectorsPerStep = 1000;
    m_ring.Init(0, m_dwSectorsPerStep, kRingChunks);
    m_stepBuffer.reset(new u8[static_cast<u64>(m_dwSectorsPerStep) * kSectorSize]);
    m_pending.clear();
    m_u64NextSector = 0;
}

void CRAWSearchController::EndSearch() {
    m_pending.clear();  // their records stay in the container with length 0
    m_stepBuffer.reset();
}

void CRAWSearchController::ResolvePending(u64 stepCount) {
    if (!m_ring.IsFull() || stepCount == 0) return;
    const u64 last = m_ring.GetFirstSector() + stepCount - 1;
    while (!m_pending.empty() && m_pending.front()->m_u64StartSector <= last) {
        CRawFileInfo* record = m_pending.front();
        m_pending.pop_front();
        if (record->m_pAnalyser == nullptr) continue;
        RingOverrunWatch watch(&m_ring);
        try {
            record->m_pAnalyser->ComputeLength(record, &m_ring);
        } catch (...) {
            // A failed walk leaves the length for the carved-file tree to find.
        }
        // The file runs on past the newest step held in memory: whatever the walk made of the
        // missing bytes is not the file's length. The tree measures it on the device instead.
        if (watch.Overran()) record->m_u64Length = 0;
    }
}

void CRAWSearchController::AppendBlankChunk() {
    u8* slot = m_ring.GetNextChunkSlot();
    if (slot == nullptr) return;
    ResolvePending(m_dwSectorsPerStep);
    std::memset(slot, 0, static_cast<u64>(m_dwSectorsPerStep) * kSectorSize);
    m_ring.CommitChunk();
}

void CRAWSearchController::AnalyseStep(const u8* bytes, u64 firstSector, u64 sectorCount,
                                       SearchStatistics* statistics) {
    CRawFileInfo* record = nullptr;
    for (u64 i = 0; i < sectorCount; ++i) {
        const u8* sector = bytes + i * kSectorSize;
        u32 firstWord;
        std::memcpy(&firstWord, sector, sizeof firstWord);
        if (firstWord == 0) continue;
        const std::vector<IRawFileAnalyser*>& candidates = m_dispatch[sector[0]];
        if (candidates.empty()) continue;
        if (record == nullptr) record = new CRawFileInfo;
        for (IRawFileAnalyser* analyser : candidates) {
            *record = CRawFileInfo{};
            int accepted = 0;
            try {
                accepted = analyser->CheckHeader(sector, record);
            } catch (...) {
                accepted = 0;  // counts as a refusal; the next analyser is asked
            }
            if (!accepted) continue;
            record->m_u64StartSector = firstSector + i;
            record->m_pAnalyser = analyser;
            record->m_dwAnalyserTypeId = analyser->GetOwnTypeId();
            if (m_pContainer != nullptr) {
                m_pContainer->Add(record);
                if (record->m_u64Length == 0) m_pending.push_back(record);
            } else {
                delete record;
            }
            if (statistics != nullptr) {
                ++statistics->FilesIdentified;
                ++statistics->TotalFilesFound;
            }
            record = nullptr;
            break;
        }
    }
    delete record;
}

int CRAWSearchController::Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) {
    if (!m_bAnyAnalyser || m_pStorageDevice == nullptr || !m_stepBuffer) return 1;
    if (sectorCount > m_dwSectorsPerStep) sectorCount = m_dwSectorsPerStep;
    // The ring numbers its sectors by counting appended chunks. A step that did not reach this
    // controller becomes a blank chunk, so later lengths still read the right sectors; a jump
    // back, or a gap too wide for the ring, starts the ring afresh.
    if (firstSector < m_u64NextSector ||
        firstSector - m_u64NextSector > static_cast<u64>(kRingChunks) * m_dwSectorsPerStep ||
        (firstSector - m_u64NextSector) % m_dwSectorsPerStep != 0) {
        m_ring.Init(firstSector, m_dwSectorsPerStep, kRingChunks);
        m_pending.clear();
    } else {
        while (m_u64NextSector < firstSector) {
            AppendBlankChunk();
            m_u64NextSector += m_dwSectorsPerStep;
        }
    }
    m_u64NextSector = firstSector + sectorCount;

    // Lengths are found before this step's chunk replaces the oldest one in the ring.
    ResolvePending(sectorCount);

    // The step is read straight into the ring's next slot and analysed there.
    u8* slot = m_ring.GetNextChunkSlot();
    if (slot == nullptr) slot = m_stepBuffer.get();
    const u64 chunkBytes = static_cast<u64>(m_dwSectorsPerStep) * kSectorSize;
    if (!m_pStorageDevice->ReadSectors(slot, firstSector, sectorCount)) {
        std::memset(slot, 0, chunkBytes);  // an unreadable step is blank, never an older step's bytes
    } else if (sectorCount < m_dwSectorsPerStep) {
        std::memset(slot + sectorCount * kSectorSize, 0, chunkBytes - sectorCount * kSectorSize);
    }
    AnalyseStep(slot, firstSector, sectorCount, statistics);
    if (slot != m_stepBuffer.get()) m_ring.CommitChunk();
    return 1;
}
