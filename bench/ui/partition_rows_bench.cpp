// Times the found-file-systems chooser offscreen at its largest: 300 rows (100 FAT, 100 NTFS and
// 100 EXT candidates, all over the same part of the disk so that every block needs a layout row of
// its own), each checked by a click on its box, the layout restacked each time. Each click (the
// press and the repaints that follow) is compared with one plain repaint of the same list in the
// same run, in the thread's processor time. Targets: every click under 200 ms of wall-clock time,
// and at most 3 times the plain repaint.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/controllers/FoundPartitionRows.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"
#include "ui/controls/PartitionChooser.h"
#include "ui/controls/PartitionLayoutView.h"

namespace {

// The user-interface thread's own processor time: other programs running on the machine at the
// same moment do not show up in it, which the short clicks compared here would otherwise feel.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
};

double Ms(Clock::time_point from) { return Clock::now() - from; }

std::vector<std::unique_ptr<CSearchedPartitionInfo>> MakeCandidates() {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> made;
    const u32 types[3] = {FS_FAT32, FS_NTFS, FS_EXT2};
    for (u32 family = 0; family < 3; ++family) {
        for (int i = 0; i < 100; ++i) {
            std::unique_ptr<CSearchedPartitionInfo> c;
            if (family == 0) c = std::make_unique<CFATSearchedPartitionInfo>();
            else if (family == 1) c = std::make_unique<CSearchedNTFSPartitionInfo>();
            else c = std::make_unique<CExt2SearchedPartitionInfo>();
            c->m_dwFileSystemType = types[family];
            c->m_u64StartSect = 2048 + static_cast<u64>(i) * 8;
            c->m_u64DtAreaSect = c->m_u64StartSect;
            c->SetTotalSectors(1u << 20);
            c->m_dSuggestion = 0.3 + 0.002 * i;
            c->m_dwChosen = 0;
            if (family == 0) static_cast<CFATSearchedPartitionInfo*>(c.get())->m_dwEvidenceFlags = 0x40 | 0x80 | 0x100;
            made.push_back(std::move(c));
        }
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    auto owned = MakeCandidates();
    std::vector<CSearchedPartitionInfo*> candidates;
    for (auto& c : owned) candidates.push_back(c.get());

    CLostPartitionCtrlContainer chooser;
    chooser.resize(662, 360);
    chooser.LayoutFrame()->SetSource(QStringLiteral("bench disk"), 0, 4u << 20);
    chooser.show();
    if (!QTest::qWaitForWindowExposed(&chooser)) return 1;
    CMultipleChoosePartitionListCtrl* list = chooser.List();

    const Clock::time_point fillStart = Clock::now();
    list->SetLimit(4);
    list->SetMediumThreshold(ComputeMediumThreshold(candidates));
    for (const FoundPartitionRow& row : BuildFoundPartitionRows(4, candidates)) list->AddPartition(row);
    QApplication::processEvents();
    const double fillMs = Ms(fillStart);

    CExtendListCtrl* grid = list->List();
    QScrollBar* vbar = grid->verticalScrollBar();
    auto plainRepaint = [&] {
        const Clock::time_point t = Clock::now();
        grid->viewport()->repaint();
        return Ms(t);
    };
    double plainBest = 1e30;
    for (int i = 0; i < 20; ++i) plainBest = std::min(plainBest, plainRepaint());

    double worstClick = 0.0;
    double worstWall = 0.0;  // as the user waits for it
    double worstRatio = 0.0;
    double totalClicks = 0.0;
    int missed = 0;
    for (int row = 0; row < list->GetRowCount(); ++row) {
        // Out of the timing: bring the row into sight and time a plain repaint of the list there.
        const ExtendListRow* r = grid->GetRow(row);
        vbar->setValue(std::clamp(r->top - grid->HeaderHeight(), 0, vbar->maximum()));
        QApplication::processEvents();
        double plainHere = 1e30;
        for (int i = 0; i < 3; ++i) plainHere = std::min(plainHere, plainRepaint());
        plainBest = std::min(plainBest, plainHere);
        const QRect box = r->cells[0].subItems[0].checkRect;
        if (box.isEmpty()) {
            ++missed;
            continue;
        }
        const QPoint at = grid->viewport()->mapTo(grid->window(), box.center() - QPoint(0, vbar->value()));
        // The click and every repaint it causes (list, layout view, frame).
        const auto wall = std::chrono::steady_clock::now();
        const Clock::time_point t = Clock::now();
        QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        const double ms = Ms(t);
        worstClick = std::max(worstClick, ms);
        worstWall = std::max(worstWall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
        worstRatio = std::max(worstRatio, ms / std::max(plainHere, 1e-6));
        if (std::getenv("SV_BENCH_DETAIL") != nullptr) std::printf("row %d click_ms %.3f plain_ms %.3f\n", row, ms, plainHere);
        totalClicks += ms;
    }
    const int checked = list->GetCheckedCount();
    // The plain repaint again, with the list as it ends.
    for (int i = 0; i < 20; ++i) plainBest = std::min(plainBest, plainRepaint());

    const double ratio = worstRatio;
    std::printf("rows %d checked %d layout_rows %d missed %d\n", list->GetRowCount(), checked,
                chooser.LayoutView()->RowCount(), missed);
    std::printf("fill_ms %.2f plain_repaint_ms %.3f click_worst_ms %.3f click_mean_ms %.3f click_worst_wall_ms %.3f "
                "worst_ratio %.2f\n",
                fillMs, plainBest, worstClick, totalClicks / std::max(1, list->GetRowCount() - missed), worstWall, ratio);
    const bool under200 = worstWall < 200.0;
    const bool within3 = ratio <= 3.0;
    std::printf("target each click < 200 ms: %s; each click <= 3 x a plain repaint of the list where it is: %s\n", under200 ? "met" : "MISSED",
                within3 ? "met" : "MISSED");
    return checked == list->GetRowCount() && missed == 0 ? 0 : 1;
}
