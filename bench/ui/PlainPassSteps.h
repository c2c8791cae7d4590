// The yardstick of the offscreen browser and found-files benchmarks: each step is timed (with the
// events it posted handled) and printed beside the best of five plain passes over every node of
// the same tree, and counted when it takes over 200 ms.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/MillionFileTree.h"
#include "filesystems/FileNode.h"

inline double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every node once, name and size read, from an explicit stack.
inline u64 PlainPass(CFileNode* root) {
    u64 sum = 0;
    std::vector<CFileNode*> pending{root};
    while (!pending.empty()) {
        CFileNode* n = pending.back();
        pending.pop_back();
        if (n->m_pProperties != nullptr) sum += n->m_pProperties->GetName()[0] + n->m_pProperties->GetSize();
        for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) pending.push_back(c);
    }
    return sum;
}

class PlainPassSteps {
public:
    // stepWidth: the width of the steps' names in the printed lines.
    PlainPassSteps(CFileNode* top, int stepWidth) : m_width(stepWidth) {
        for (int i = 0; i < 5; ++i) {
            u64 sum = 0;
            const double s = Seconds([&] { sum = PlainPass(top); });
            if (sum == 0) std::printf(" ");
            m_baseline = std::min(m_baseline, s);
        }
        std::printf("plain pass over %d nodes: %.1f ms\n", kMillionTreeFiles + kMillionTreeFolders + 2,
                    m_baseline * 1000);
    }

    void Report(const char* step, double seconds) {
        const bool over = seconds > 0.2;
        if (over) ++m_over;
        std::printf("%-*s %8.1f ms  ratio to the plain pass %6.2f%s\n", m_width, step, seconds * 1000,
                    seconds / m_baseline, over ? "  (over 200 ms)" : "");
    }
    int StepsOver() const { return m_over; }

private:
    int m_width;
    double m_baseline = 1e9;
    int m_over = 0;
};
