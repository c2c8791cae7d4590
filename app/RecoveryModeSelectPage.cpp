/*
 * Draws the home page and turns a click on one of its buttons into a recovery mode for the
 * controller. The buttons report the mouse through SetPrompt and RestorePrompt, which only store a
 * title and ask for a repaint. DrawPage then paints that title and has CurrentDescription find the
 * matching text, so m_currentTitle is the one piece of state that links hovering to drawing. A
 * click takes a separate path through ChooseMode and leaves the title alone.
 */
#include "app/RecoveryModeSelectPage.h"

#include <QPainter>

#include "app/controllers/RecoveryModeSelectController.h"
#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "resources/Strings.h"
#include "ui/controls/BitmapDrawing.h"

CRecoveryModeSelectPage::CRecoveryModeSelectPage(QWidget* parent)
    : CWizardPage(PAGE_RECOVERY_MODE_SELECT, 1300, parent),
      m_picture(LoadPicture(130)),
      m_boxBackground(LoadPicture(131)),
      m_deletedButton(new CButtonPlus(139, 140, 141, 0, this)),
      m_completeButton(new CButtonPlus(142, 143, 144, 0, this)),
      m_partitionButton(new CButtonPlus(145, 146, 147, 0, this)),
      m_defaultTitle(LoadString(193)),
      m_currentTitle(LoadString(193)),
      m_generalDescription(LoadString(194)),
      m_deletedDescription(LoadString(195)),
      m_completeDescription(LoadString(196)),
      m_partitionDescription(LoadString(197)) {
    // One row per button keeps its id, hover text and mode together. The prompt ids 199 to 201 are
    // loaded again in CurrentDescription, so a change here has to be made there too.
    struct Setup {
        CButtonPlus* button;
        int id;
        int prompt;
        int mode;
        const char* name;
    } setups[] = {
        {m_deletedButton, kDeletedButton, 199, RECOVERY_MODE_DELETED, "DeletedModeButton"},
        {m_completeButton, kCompleteButton, 200, RECOVERY_MODE_COMPLETE, "CompleteModeButton"},
        {m_partitionButton, kPartitionButton, 201, RECOVERY_MODE_PARTITION, "PartitionModeButton"},
    };
    for (const Setup& s : setups) {
        s.button->setObjectName(QString::fromLatin1(s.name));
        s.button->SetControlId(s.id);
        s.button->SetPromptReceiver(this);
        s.button->SetPromptText(LoadString(s.prompt));
        // The mode is copied because the click handler runs long after this local table is gone.
        const int mode = s.mode;
        connect(s.button, &QAbstractButton::clicked, this, [this, mode] { ChooseMode(mode); });
        // The buttons stay at zero size until OnSizePage gives them a place.
        s.button->setGeometry(0, 0, 0, 0);
        s.button->show();
    }
}

CButtonPlus* CRecoveryModeSelectPage::ModeButton(int mode) const {
    switch (mode) {
        case RECOVERY_MODE_DELETED:
            return m_deletedButton;
        case RECOVERY_MODE_COMPLETE:
            return m_completeButton;
        case RECOVERY_MODE_PARTITION:
            return m_partitionButton;
        default:
            return nullptr;
    }
}

void CRecoveryModeSelectPage::ChooseMode(int mode) {
    // The cast yields null both without a controller and with one of another kind, and the click
    // then does nothing.
    auto* controller = dynamic_cast<IRecoveryModeSelectController*>(GetController());
    if (controller == nullptr) return;
    // The mode is set before OnNext, so the step forward already finds the new choice.
    controller->SetMode(mode);
    controller->OnNext();
}

// The control id is ignored, because the text alone decides what is drawn.
void CRecoveryModeSelectPage::SetPrompt(int, const QString& prompt) {
    m_currentTitle = prompt;
    update();
}

void CRecoveryModeSelectPage::RestorePrompt(int) {
    m_currentTitle = m_defaultTitle;
    update();
}

// The title's text serves as the key, and the first match wins, so two modes with the same title
// would share the earlier description.
QString CRecoveryModeSelectPage::CurrentDescription() const {
    // Compared with the texts as they are, blanks included.
    if (m_currentTitle == LoadString(198)) return m_generalDescription;
    if (m_currentTitle == LoadString(199)) return m_deletedDescription;
    if (m_currentTitle == LoadString(200)) return m_completeDescription;
    if (m_currentTitle == LoadString(201)) return m_partitionDescription;
    return QString();
}

// Centres the picture and pins it to the left edge when the page is narrower. With a 700 pixel
// picture, a 760 pixel page gives 30, while a 600 pixel page gives -50 and so 0.
int CRecoveryModeSelectPage::PictureLeft() const {
    const int x0 = (width() - m_picture.width()) / 2;
    return x0 > 0 ? x0 : 0;
}

int CRecoveryModeSelectPage::BoxLeft() const {
    const int x1 = (width() - m_boxBackground.width()) / 2;
    return x1 >= 1 ? x1 : 0;
}

void CRecoveryModeSelectPage::OnSizePage(int, int) {
    const int x0 = PictureLeft();
    // Offsets count from the picture's left edge, not the page's, so the buttons stay over the
    // same spots of the picture. With the picture at 30 the first button stands at 110.
    const int offsets[] = {80, 230, 370};
    CButtonPlus* buttons[] = {m_deletedButton, m_completeButton, m_partitionButton};
    for (int i = 0; i < 3; ++i) buttons[i]->setGeometry(QRect(QPoint(x0 + offsets[i], 50), buttons[i]->sizeHint()));
}

void CRecoveryModeSelectPage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    const int x0 = PictureLeft();
    // A QRect made from two points includes both corners, hence the last pixel at w - 1 and h - 1.
    DrawBitmapInRect(m_picture, QRect(QPoint(x0, 0), QPoint(w - 1, h - 1)), p);
    const int x1 = BoxLeft();
    DrawBitmapInRect(m_boxBackground, QRect(QPoint(x1, 190), QPoint(w - 1, h - 1)), p);

    const QColor ground = ColorFromColorref(0xEFEBEF);
    // Everything in the box hangs on this corner. With the box at 30, left is 95 and the frame
    // runs from 55 to 675.
    const int left = x1 + 65;
    const int top = 198;
    p.setPen(QColor(Qt::black));
    // The fifth point repeats the first, since drawPolyline does not close the shape itself.
    const QPoint frame[] = {{left - 40, top + 8}, {left - 40, top + 110}, {left + 580, top + 110},
                            {left + 580, top + 8}, {left - 40, top + 8}};
    p.drawPolyline(frame, 5);

    // The title on an opaque ground interrupts the frame's top line.
    QFont titleFont(QStringLiteral("Liberation Sans"));
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    p.setFont(titleFont);
    const QRect textRect(left, top, std::max(0, w - 65 - left), std::max(0, h - 8 - top));
    // The metrics are those of the font set on the painter just above, so the font has to be set
    // before measuring. The ground is filled before the text, or it would cover the title.
    const QRect titleRect = p.fontMetrics().boundingRect(textRect, Qt::AlignLeft | Qt::AlignTop, m_currentTitle);
    p.fillRect(titleRect, ground);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, m_currentTitle);

    QFont body(QStringLiteral("Arial"));
    body.setPointSize(10);
    p.setFont(body);
    const QString description = CurrentDescription();
    if (!description.isEmpty())
        p.drawText(QRect(QPoint(left - 20, top + 30), QPoint(left + 580, top + 110)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
}
