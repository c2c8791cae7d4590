// A row of flat tabs over a page area: each tab shows one page window, every tab but the first
// has a close box. The strip tells its owner through tabChanged when the user picked another tab
// with the mouse or closed one; choosing a tab from code says nothing.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

struct TabPlusItem {
    QRect tab;       // left, top 0, height 21
    QString caption;
    QWidget* page = nullptr;
    bool hasCloseBox = false;
    bool selected = false;
    QRect closeBox;
    bool closePressed = false;
};

class CTabCtrlPlus : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageId = 1314;
    static constexpr int kTabHeight = 21;

    explicit CTabCtrlPlus(QWidget* parent = nullptr);

    // Takes the page as a hidden child of the strip (the strip does not own it otherwise: it goes
    // with the strip as any child does).
    void AddPage(QWidget* page);
    // Appends a tab bound to a page added before. Refused (false) when the page index is not one
    // of the pages, or when tabs exist and the new one does not fit beside them in the current
    // width: insert tabs once the strip has its size.
    bool InsertTab(const QString& caption, int pageIndex);
    // Selects tab 0, then removes the tab (its page stays), lays out and repaints.
    void RemoveTab(int index);
    // Shows the tab's page and hides the others; an index outside the tabs is ignored.
    void SetCurSel(int index);
    int GetCurSel() const;
    QWidget* GetSelectedPage() const;

    int TabCount() const { return static_cast<int>(m_tabs.size()); }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* Page(int index) const;
    const TabPlusItem& Tab(int index) const { return *m_tabs.at(static_cast<size_t>(index)); }
    // The rectangle the selected page takes: the client area inset by 4, its top 20 further down.
    QRect PageRect() const;
    const QFont& TabFont() const { return m_font; }

signals:
    // A press selected another tab, or a tab was closed with its close box.
    void tabChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LayoutTabs();
    void LayoutPages();

    std::vector<QWidget*> m_pages;
    std::vector<std::shared_ptr<TabPlusItem>> m_tabs;
    QFont m_font;
    bool m_captured = false;
};
