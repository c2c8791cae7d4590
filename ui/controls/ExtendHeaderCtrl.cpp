#include "ui/controls/ExtendHeaderCtrl.h"

#include <QFont>

#include "resources/Colors.h"

CExtendHeaderCtrl::CExtendHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // A 14-pixel cell height is about an 11-pixel em; the family falls back to the system's sans.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, ColorFromColorref(0xFF0000));
    pal.setColor(QPalette::WindowText, ColorFromColorref(0xFF0000));
    setPalette(pal);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int CExtendHeaderCtrl::GetItemsWidth() const { return model() != nullptr ? length() : 0; }
