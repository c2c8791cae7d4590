// Wizard page 0, the home page: three large buttons, one per recovery mode, over a framed text
// box that shows the mode under the mouse, or the product's title and description otherwise. A
// click chooses the mode and goes straight on.
#pragma once

#include <QPixmap>
#include <QString>

#include "app/WizardPage.h"
#include "ui/controls/ButtonPlus.h"

class CRecoveryModeSelectPage : public CWizardPage, public IButtonPromptChange {
    Q_OBJECT
public:
    static constexpr int kDeletedButton = 1000;
    static constexpr int kCompleteButton = 1001;
    static constexpr int kPartitionButton = 1002;

    explicit CRecoveryModeSelectPage(QWidget* parent = nullptr);

    void SetPrompt(int controlId, const QString& prompt) override;
    void RestorePrompt(int controlId) override;

    const QString& CurrentTitle() const { return m_currentTitle; }
    // The description drawn under the title: picked by the title's text, empty when it matches
    // none of the four titles.
    QString CurrentDescription() const;
    CButtonPlus* ModeButton(int mode) const;
    // Where the picture and the box are drawn: x0 and x1, never negative.
    int PictureLeft() const;
    int BoxLeft() const;

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;

private:
    void ChooseMode(int mode);

    QPixmap m_picture;
    QPixmap m_boxBackground;
    CButtonPlus* m_deletedButton;
    CButtonPlus* m_completeButton;
    CButtonPlus* m_partitionButton;
    QString m_defaultTitle;
    QString m_currentTitle;
    QString m_generalDescription;
    QString m_deletedDescription;
    QString m_completeDescription;
    QString m_partitionDescription;
};
