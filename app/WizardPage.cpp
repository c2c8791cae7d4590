/*
 * Paints a page off screen, the wizard's ground first and then what the derived page draws in
 * DrawPage, before the picture goes to the widget, and passes each new size on to OnSizePage so
 * the derived page can place its controls.
 */
#include "app/WizardPage.h"

#include <QPainter>
#include <algorithm>
#include <QResizeEvent>

#include "app/controllers/WizardPageController.h"
#include "resources/Colors.h"
#include "ui/controls/BitmapDrawing.h"

namespace {
constexpr u32 kWizardGround = 0xE7966B;
}

CWizardPage::CWizardPage(int pageIndex, int windowId, QWidget* parent)
    : QWidget(parent), m_pageIndex(pageIndex), m_windowId(windowId) {
    setObjectName(QStringLiteral("WizardPage%1").arg(pageIndex));
    // The sheet gives the page that is shown the focus; the user can click into it too.
    setFocusPolicy(Qt::ClickFocus);
}

u32 CWizardPage::GetHelpContextId() {
    return m_pageIndex >= 0 && m_pageIndex < kWizardPageCount ? kPageHelpContextIds[m_pageIndex] : 0;
}

void CWizardPage::paintEvent(QPaintEvent*) {
    // A page that is not showing is kept at zero size by the sheet, so there is nothing to paint.
    if (width() <= 0 || height() <= 0) return;
    OffscreenPaint paint = BeginOffscreenPaint(width(), height());
    paint.painter->fillRect(rect(), ColorFromColorref(kWizardGround));
    DrawPage(*paint.painter);
    QPainter target(this);
    EndOffscreenPaint(paint, target);
}

void CWizardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSizePage(event->size().width(), event->size().height());
}

void DrawDevicePagePanel(QPainter& p, int w, int h) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ColorFromColorref(kPagePanelColour));
    p.setRenderHint(QPainter::Antialiasing);
    p.drawRoundedRect(QRect(43, 40, std::max(0, w - 86), std::max(0, h - 40)), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Square corners cover the lower rounded ones: both shapes end at h, this one starting 20
    // pixels lower.
    p.drawRect(QRect(43, 60, std::max(0, w - 86), std::max(0, h - 60)));
    p.restore();
}
