// The "please wait" box shown while the user-interface thread does a blocking job (collecting the
// devices, checking a folder's files). It has no parent, so the disabled main window does not
// disable it too; it stays above the main window, centred over it, and is painted before Create
// returns, so it is seen even though the caller blocks the event loop at once. The wait cursor
// lasts from Create to Destroy.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "ui/controls/SearchSuperDlg.h"
#include "ui/controls/WaitCursor.h"

class QLabel;

class CWaitingDlg : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 265;
    static constexpr int kTextControl = 1226;

    // The caller may replace the text before Create.
    QString m_text = QStringLiteral("Please wait, scanning system...");

    CWaitingDlg();
    ~CWaitingDlg() override;

    // Shows the box over `over` (the main window when null) and paints it.
    void Create(QWidget* over = nullptr);
    // The text block at this size, centred in the box.
    void SetTextSize(QSize size);
    void Destroy();

    QLabel* TextLabel() const { return m_label; }

private:
    QLabel* m_label;
    std::unique_ptr<WaitCursorScope> m_cursor;
};

// The program's main window, or the active window when there is none.
QWidget* FindMainWindow();
