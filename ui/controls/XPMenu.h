// A popup menu drawn in the program's own colours: items 70 x 22 (wider when a text needs it) on
// a blue ground; the item under the mouse gets a black frame and a lighter fill; the text starts
// 8 pixels from the item's left edge.
#pragma once

#include <QColor>
#include <QMenu>

class CXPMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 70;
    static constexpr int kItemHeight = 22;
    static constexpr int kTextIndent = 8;

    explicit CXPMenu(QWidget* parent = nullptr);
    ~CXPMenu() override;

    QColor BackgroundColour() const { return m_background; }
    QColor SelectedColour() const { return m_selected; }

private:
    QColor m_background;
    QColor m_selected;
    class Style;
    Style* m_style;
};
