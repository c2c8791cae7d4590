// The main window's client view: it paints nothing itself and keeps the wizard sheet over its
// whole area.
#pragma once

#include <QWidget>

class CWizardSheet;

class CChildView : public QWidget {
    Q_OBJECT
public:
    explicit CChildView(QWidget* parent = nullptr);
    CWizardSheet* Sheet() const { return m_sheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CWizardSheet* m_sheet;
};
