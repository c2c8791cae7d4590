/*
 * Keeps two buttons and a set of detail widgets in step with two flags, expanded and offered; each
 * change of a flag ends in ShowButtons, which derives both buttons' visibility from them.
 */
#include "app/dialogs/DetailToggle.h"

#include <QWidget>

#include "ui/controls/ButtonPlus.h"

CDetailToggle::CDetailToggle(QWidget* buttonParent, std::vector<QWidget*> details)
    : QObject(buttonParent),
      m_show(new CButtonPlus(kShowPicture, 0, 0, 0, buttonParent)),
      m_hide(new CButtonPlus(kHidePicture, 0, 0, 0, buttonParent)),
      m_details(std::move(details)) {
    m_show->setObjectName(QString::number(kShowId));
    m_hide->setObjectName(QString::number(kHideId));
    m_show->setText(QStringLiteral("Show details"));
    m_hide->setText(QStringLiteral("Hide details"));
    m_show->SetControlId(kShowId);
    m_hide->SetControlId(kHideId);
    connect(m_show, &QAbstractButton::clicked, this, [this] { SetExpanded(true); });
    connect(m_hide, &QAbstractButton::clicked, this, [this] { SetExpanded(false); });
    // Both flags start true, so Hide shows first; the details themselves are not touched until
    // SetExpanded runs.
    ShowButtons();
}

void CDetailToggle::SetExpanded(bool expanded) {
    m_expanded = expanded;
    for (QWidget* w : m_details) w->setVisible(expanded);
    ShowButtons();
}

void CDetailToggle::SetButtonsOffered(bool offered) {
    // Withdrawing the buttons leaves the details as they are, and SetExpanded still works from
    // code.
    m_offered = offered;
    ShowButtons();
}

void CDetailToggle::ShowButtons() {
    // setVisible(false) on a widget not yet shown only marks it hidden, which is what we want.
    m_show->setVisible(m_offered && !m_expanded);
    m_hide->setVisible(m_offered && m_expanded);
}
