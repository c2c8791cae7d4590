/*
 * Gives a popup menu its own look through a private proxy style that the menu creates and owns.
 * The style fixes the item size, removes the panel's margins and paints the ground and the items
 * itself; other elements and metrics go on to the base style. Measuring and painting use the same
 * indent and the same part of the text, so the two must change together.
 */
#include "ui/controls/XPMenu.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "resources/Colors.h"

class CXPMenu::Style : public QProxyStyle {
public:
    Style(QColor background, QColor selected) : m_background(background), m_selected(selected) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            int width = CXPMenu::kItemWidth;
            // An item without text, such as a separator, keeps the standard width and is later
            // painted as plain ground.
            if (item != nullptr && !item->text.isEmpty()) {
                // A text longer than the item would be cut; the item grows to hold it.
                const int need = item->fontMetrics.horizontalAdvance(item->text.section(QLatin1Char('\t'), 0, 0)) +
                                 2 * CXPMenu::kTextIndent;
                // A text 60 pixels wide needs 60 + 2 * 8 = 76 and widens the item to 76; one of 40
                // needs 56 and stays at 70.
                width = std::max(width, need);
            }
            return QSize(width, CXPMenu::kItemHeight);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_MenuPanelWidth:
            case PM_MenuHMargin:
            case PM_MenuVMargin:
                // Without margins the items reach the popup's edges, so their fill covers it
                // fully.
                return 0;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu || element == PE_FrameMenu) {
            painter->fillRect(option->rect, m_background);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuEmptyArea) {
            painter->fillRect(option->rect, m_background);
            return;
        }
        if (element != CE_MenuItem) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr) return;
        const QRect r = item->rect;
        if (item->text.isEmpty()) {
            painter->fillRect(r, m_background);
            return;
        }
        painter->save();
        // A disabled item under the mouse is painted like an unselected one.
        const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
        if (selected) {
            painter->setPen(Qt::black);
            painter->setBrush(Qt::NoBrush);
            // drawRect covers one pixel more than the rectangle's width and height, hence the -1:
            // in a 70 x 22 item the frame lies on the outermost pixels and the fill below takes
            // the inner 68 x 20.
            painter->drawRect(r.adjusted(0, 0, -1, -1));
            painter->fillRect(r.adjusted(1, 1, -1, -1), m_selected);
        } else {
            painter->fillRect(r, m_background);
        }
        painter->setPen((item->state & State_Enabled) ? Qt::black : QColor(0x50, 0x60, 0x80));
        // The part after a tab, where Qt puts the shortcut, is neither drawn here nor counted in
        // sizeFromContents.
        painter->drawText(r.adjusted(CXPMenu::kTextIndent, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          item->text.section(QLatin1Char('\t'), 0, 0));
        painter->restore();
    }

private:
    QColor m_background;
    QColor m_selected;
};

CXPMenu::CXPMenu(QWidget* parent)
    : QMenu(parent), m_background(ColorFromColorref(0xE7966B)), m_selected(ColorFromColorref(0xF1AA7F)) {
    m_style = new Style(m_background, m_selected);
    // setStyle does not take ownership, so the menu is made the parent that deletes the style.
    m_style->setParent(this);
    setStyle(m_style);
}

CXPMenu::~CXPMenu() = default;
