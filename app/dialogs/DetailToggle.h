// The pair of picture buttons by which a progress dialog shows (1156) and hides (1167) its
// details. Only one of the two shows at a time. Hiding the details lets the dialog shrink to
// what stays (its layout has a fixed-size constraint), so the bar and Cancel move up; showing
// them gives the full layout back.
#pragma once

#include <QObject>
#include <vector>

class CButtonPlus;
class QWidget;

class CDetailToggle : public QObject {
    Q_OBJECT
public:
    static constexpr int kShowId = 1156;
    static constexpr int kHideId = 1167;
    static constexpr int kShowPicture = 417;
    static constexpr int kHidePicture = 416;

    // The buttons are children of buttonParent; details are the widgets that come and go.
    CDetailToggle(QWidget* buttonParent, std::vector<QWidget*> details);

    CButtonPlus* ShowButton() const { return m_show; }
    CButtonPlus* HideButton() const { return m_hide; }
    bool Expanded() const { return m_expanded; }
    void SetExpanded(bool expanded);
    // A dialog whose template keeps both buttons hidden (the complete scan's) offers neither.
    void SetButtonsOffered(bool offered);

private:
    void ShowButtons();

    CButtonPlus* m_show;
    CButtonPlus* m_hide;
    std::vector<QWidget*> m_details;
    bool m_expanded = true;
    bool m_offered = true;
};
