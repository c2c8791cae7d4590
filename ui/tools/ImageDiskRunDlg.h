// Page 5 of the disk-image wizard: the copy under way. The page owns the writer's controller and
// is its callback: it counts the blocks, shows the remaining time, keeps the Qt event loop
// turning between blocks, and watches the free space where the slices go, asking for a new folder
// when less than 20 MB remain.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "storage/CompressController.h"
#include "storage/ImageDestination.h"
#include "ui/controls/InterfaceDialog.h"

class CPublicPorgress;
class IToolPrompter;
class QLabel;

class CImageDiskRunDlg : public CInterfaceDialog, public ICompressCallBack {
    Q_OBJECT
public:
    static constexpr u32 kLowSpaceMB = 20;
    static constexpr int kClockTimer = 1;
    static constexpr int kWatchTimer = 2;

    explicit CImageDiskRunDlg(IToolPrompter* prompter, QWidget* parent = nullptr);
    ~CImageDiskRunDlg() override;

    // ICompressCallBack.
    void PumpMessages() override;
    int IsCancelled() override { return m_cancel; }
    void OnChunkDone(u64 blockIndex) override;
    void SetRange(u64 first, u64 count) override;
    void ClearLocationChanged(u32 storedBytes) override { m_locationChanged = 0; }
    int IsLocationChanged() override { return m_locationChanged; }

    // Below 20 MB: the copy cannot start. Shows the megabytes in every case.
    void SetFreeSpace(u32 megabytes);
    void SetCurrentFile(const std::string& path);
    // The free megabytes of the path's folder, which becomes the watched folder.
    u32 GetFolderFreeMB(const std::string& path);
    void ChooseSliceLocation();
    void OnTimer(int id);

    CCompressController* Controller() const { return m_controller.get(); }
    void SetWatch(u64 regionMB) { m_watch = regionMB != 0 ? 1 : 0; }
    void SetFootprint(const ImageSourceFootprint* footprint) { m_footprint = footprint; }
    void SetCancel() { m_cancel = 1; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    bool Paused() const { return m_paused != 0; }
    bool PageEndedCopy() const { return m_pageEnded != 0; }
    void ResetForCopy();

    // For tests and the benchmark: the clock (milliseconds), the free-space measure and the
    // timers' periods.
    void SetClock(std::function<u64()> now) { m_now = std::move(now); }
    void SetFreeSpaceMeter(std::function<u32(const std::string&)> meter) { m_meter = std::move(meter); }
    void SetTimerPeriods(int clockMs, int watchMs);

    QString RemainingText() const;
    QString FreeSpaceText() const;
    QString CurrentFileText() const;
    CPublicPorgress* Progress() const { return m_progress; }
    u64 BlocksDone() const { return m_blocksDone; }
    const std::string& WatchedFolder() const { return m_watchedFolder; }

signals:
    // The page ended the copy itself (too little room, or no new location).
    void copyEnded();

private:
    void EndPage();

    IToolPrompter* m_prompter;
    int m_watch = 0;
    u64 m_startTick = 0;
    u64 m_clock = 0;
    int m_cancel = 0;
    std::string m_watchedFolder;
    CPublicPorgress* m_progress;
    int m_locationChanged = 0;
    int m_pageEnded = 0;
    QLabel* m_remaining;
    QLabel* m_free;
    QLabel* m_current;
    u64 m_firstBlockTick = 0;
    int m_paused = 0;
    u64 m_firstEstimate = 0;
    u64 m_blocksDone = 0;
    u64 m_totalBlocks = 0;
    u32 m_freeMB = 0;
    bool m_firstBlockSeen = false;
    std::unique_ptr<CCompressController> m_controller;
    const ImageSourceFootprint* m_footprint = nullptr;
    std::function<u64()> m_now;
    std::function<u32(const std::string&)> m_meter;
    QTimer m_clockTimer;
    QTimer m_watchTimer;
};
