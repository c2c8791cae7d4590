// The base of the disk-image wizard, its pages and its header panel: a dialog that tells the wizard
// which page comes after Next and after Back.
#pragma once

#include <QDialog>

#include "ui/controls/DialogUnits.h"

class CInterfaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CInterfaceDialog(int templateId, QWidget* parent = nullptr) : QDialog(parent), m_templateId(templateId) {
        setFont(DialogFont());
    }

    // The page index the wizard shows after Next and after Back; the base sends it to page 0.
    virtual int GetNextPageIndex() { return 0; }
    virtual int GetPrevPageIndex() { return 0; }

    int TemplateId() const { return m_templateId; }

private:
    int m_templateId;
};
