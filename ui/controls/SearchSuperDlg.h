// The light-blue dialog that the search panels, the find dialog, the waiting box, the state legend
// and the about box are made from: 0xFFF2DC behind the dialog, its buttons and its labels; edit
// boxes keep their own ground. No parent is set: a dialog over a disabled main window would be
// disabled with it.
#pragma once

#include <QDialog>

class CSearchSuperDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultTemplate = 105;
    static constexpr unsigned kBackground = 0xFFF2DC;

    // The default layout (template 105): "Dialog", 186 x 95 dialog units, OK and Cancel.
    CSearchSuperDlg();
    // A derived dialog's own layout.
    explicit CSearchSuperDlg(int templateId, QWidget* parent = nullptr);

    int TemplateId() const { return m_templateId; }

private:
    void ApplyColours();
    int m_templateId;
};
