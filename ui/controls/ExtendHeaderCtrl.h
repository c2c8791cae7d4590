// The header over the program's lists: its own font ("MS Sans Serif", 14-pixel cells) and blue
// captions.
#pragma once

#include <QHeaderView>

class CExtendHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CExtendHeaderCtrl(QWidget* parent = nullptr);

    // The sum of the widths of all sections; 0 without a model.
    int GetItemsWidth() const;
};
