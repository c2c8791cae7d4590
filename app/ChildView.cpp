#include "app/ChildView.h"

#include <QResizeEvent>

#include "app/WizardSheet.h"

CChildView::CChildView(QWidget* parent) : QWidget(parent), m_sheet(new CWizardSheet(this)) {
    setObjectName(QStringLiteral("ChildView"));
    m_sheet->setGeometry(0, 0, 0, 0);
    m_sheet->show();
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_sheet->setGeometry(0, 0, event->size().width(), event->size().height());
}
