// "About States": the legend of the pictures that the folder tree and the file list show.
#pragma once

#include "ui/controls/SearchSuperDlg.h"

class QLabel;

class CAttributesStates : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 362;
    static constexpr int kLegendBitmap = 439;

    explicit CAttributesStates(QWidget* parent = nullptr);

    QLabel* Legend() const { return m_legend; }

private:
    QLabel* m_legend;
};
