/*
 * Builds the file search dialog from a column of panels and runs the search. Each optional
 * criterion has a check box panel followed by a detail panel, which ToggleSection shows or hides
 * through m_states, a list parallel to m_order; Layout then stacks the visible panels and sizes
 * the window. OnOK gathers criteria from the sections whose box is checked, validates the typed
 * numbers and lets CollectSearchHits fill the caller's hit list. The dialog is accepted only if
 * something was found. Tree nodes are held as plain pointers, so the tree has to outlive the
 * dialog.
 */
#include "ui/tools/SearchFileDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimeZone>

#include "app/controllers/WizardServices.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DialogUnits.h"
#include "ui/controls/FileIconCache.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/FileTypeNames.h"
#include "ui/controls/WaitCursor.h"

namespace {

// In dialog units, shared by the panels and the window, so that the stacked panels fill its width
// exactly.
constexpr int kPanelWidth = 219;

QRect Du(int x, int y, int w, int h) { return DialogUnitsToPixels(x, y, w, h); }

QLabel* Label(const QString& text, const QRect& at, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(at);
    return label;
}

// A picker's reading as a file time, taken as UTC without any shift.
FILETIME PickerTime(const QDate& date, const QTime& time) {
    return FileTimeFromUnixMilliseconds(QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch());
}

}  // namespace

// Keeps a flag for typed text that is not acceptable. textEdited is sent for typing only, so the
// flag is also lowered when the value changes while the text is acceptable, for instance through
// the arrows.
CRangeSpinBox::CRangeSpinBox(int low, int high, QWidget* parent) : QSpinBox(parent) {
    setRange(low, high);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_typedBad = !hasAcceptableInput(); });
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (hasAcceptableInput()) m_typedBad = false;
    });
}

// The fixed pixel size set here is what Layout uses to place the next panel and to add up the
// window's height. Filling the background is needed for a child widget to paint the palette's
// Window colour.
CSearchPanel::CSearchPanel(int templateId, int widthUnits, int heightUnits, QWidget* parent)
    : QWidget(parent), m_templateId(templateId) {
    setFixedSize(DialogUnitsToPixels(widthUnits, heightUnits));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromColorref(CSearchSuperDlg::kBackground));
    pal.setColor(QPalette::Button, ColorFromColorref(CSearchSuperDlg::kBackground));
    setPalette(pal);
    setAutoFillBackground(true);
}

// ---------------------------------------------------------------------------------------------

QString SearchLocationPath(const CFileNode* node) {
    QString path;
    // Ancestors are gathered from the bottom up and then walked backwards, so the path reads from
    // the top. An ancestor named Root is left out: for docs inside C inside Root the result is
    // C\docs. The node's own name is appended without that test.
    std::vector<const CFileNode*> chain;
    for (const CFileNode* up = node != nullptr ? node->m_pParent : nullptr; up != nullptr; up = up->m_pParent) chain.push_back(up);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const QString name = NodeName(*it);
        if (name == QLatin1String("Root")) continue;
        path += name + QLatin1Char('\\');
    }
    return path + NodeName(node);
}

CSearchFileBasicDlg::CSearchFileBasicDlg(QWidget* parent) : CSearchPanel(257, kPanelWidth, 86, parent) {
    Label(QStringLiteral("File Name, part of file name or file mask:"), Du(7, 4, 205, 10), this);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("SearchName"));
    m_pName->setMaxLength(256);
    m_pName->setGeometry(Du(7, 15, 205, 13));
    m_pAutoSelect = new QCheckBox(QStringLiteral("Auto select files"), this);
    m_pAutoSelect->setGeometry(Du(7, 32, 150, 10));
    Label(QStringLiteral("Search location:"), Du(7, 46, 150, 10), this);
    m_pLocation = new QComboBox(this);
    m_pLocation->setGeometry(Du(7, 56, 205, 14));
    Label(QStringLiteral("Additional Search Parameters:"), Du(7, 74, 205, 10), this);
}

// Offers up to three places: the top of the tree as (Everywhere), the ancestor just below the top,
// and the current folder if that is another node. With docs inside C inside Root the entries are
// (Everywhere), C and C\docs. If the current node is itself the top, both entries lead to it. With
// neither a folder nor a root the list stays empty.
void CSearchFileBasicDlg::FillLocations(CFileNode* currentFolder, CFileSystemNode* root) {
    m_pLocation->clear();
    // A search opened with no folder shown starts at the tree's root.
    CFileNode* current = currentFolder != nullptr ? currentFolder : root;
    if (current == nullptr) return;
    CFileNode* top = current;
    CFileNode* belowTop = current;
    // When the loop ends, top has no parent and belowTop is the last node passed on the way up to
    // it.
    for (CFileNode* up = current; up->m_pParent != nullptr; up = up->m_pParent) {
        belowTop = up;
        top = up->m_pParent;
    }
    if (top == current) belowTop = current;
    m_pLocation->addItem(QStringLiteral("(Everywhere)"), QVariant::fromValue(static_cast<void*>(top)));
    m_pLocation->addItem(SearchLocationPath(belowTop), QVariant::fromValue(static_cast<void*>(belowTop)));
    if (current != belowTop) m_pLocation->addItem(SearchLocationPath(current), QVariant::fromValue(static_cast<void*>(current)));
    m_pLocation->setCurrentIndex(0);
}

// The void* type has to match the casts in FillLocations. An empty list gives null, because an
// invalid QVariant converts to a null pointer.
CFileNode* CSearchFileBasicDlg::LocationNode() const {
    return static_cast<CFileNode*>(m_pLocation->currentData().value<void*>());
}

// The id is the key by which Section and ToggleSection tell the boxes apart. The box starts
// unchecked, in step with its hidden detail panel.
CSearchSectionDlg::CSearchSectionDlg(int templateId, int checkId, const QString& caption, QWidget* parent)
    : CSearchPanel(templateId, kPanelWidth, 14, parent), m_checkId(checkId) {
    m_pCheck = new QCheckBox(caption, this);
    m_pCheck->setGeometry(Du(7, 2, 150, 10));
}

CSearchFileTypeDlg::CSearchFileTypeDlg(QWidget* parent) : CSearchPanel(252, kPanelWidth, 22, parent) {
    m_pTypes = new QComboBox(this);
    m_pTypes->setGeometry(Du(18, 4, 190, 14));
}

// The combo box and m_keys are filled together, so a list position is also an index into m_keys,
// which Criteria depends on. The registered types are loaded only while the shared map is empty.
// The first two entries show their own key, the others the registered name of the first extension
// in their semicolon list.
void CSearchFileTypeDlg::FillTypes() {
    FileTypeMap& map = GetFileTypeMap();
    if (map.empty()) LoadRegisteredFileTypes(map);
    m_pTypes->clear();
    m_keys.clear();
    for (const auto& [key, extensions] : map) {
        const int index = static_cast<int>(m_keys.size());
        m_keys.push_back(key);
        if (index < 2) {
            m_pTypes->addItem(key.mid(3));  // without the sort prefix
            continue;
        }
        const QString first = extensions.section(QLatin1Char(';'), 0, 0);
        QString name = RegisteredTypeName(first);
        if (name.isEmpty()) name = QStringLiteral("Unkown Type Name");
        // The icon cache is asked by file name, so one is made up from an x and the extension.
        m_pTypes->addItem(SharedFileIconCache().IconForName(QStringLiteral("x") + first), name);
    }
    m_pTypes->setCurrentIndex(0);
}

SearchTypeCriteria CSearchFileTypeDlg::Criteria() const {
    SearchTypeCriteria c;
    const int index = m_pTypes->currentIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_keys.size()) return c;  // "*" for everything
    const QString& key = m_keys[static_cast<size_t>(index)];
    c.nKind = index == 0 ? 1 : index == 2 ? 4 : 2;
    c.extensions = GetFileTypeMap()[key].toStdString();
    // The first two entries report * and the others their full key. OnOK keeps this as the text
    // that GetSearchPattern returns.
    c.typeName = index < 2 ? std::string("*") : key.toStdString();
    return c;
}

CSearchFileDateDlg::CSearchFileDateDlg(QWidget* parent) : CSearchPanel(253, kPanelWidth, 84, parent) {
    m_pWhich = new QComboBox(this);
    m_pWhich->addItems({QStringLiteral("Modified"), QStringLiteral("Created"), QStringLiteral("Accessed")});
    m_pWhich->setGeometry(Du(18, 3, 80, 14));
    m_pInMonths = new QRadioButton(QStringLiteral("in last"), this);
    m_pInMonths->setGeometry(Du(18, 22, 40, 10));
    m_pMonths = new CRangeSpinBox(1, 120, this);
    m_pMonths->setValue(1);
    m_pMonths->setGeometry(Du(62, 20, 40, 13));
    Label(QStringLiteral("month."), Du(106, 22, 40, 10), this);
    m_pInDays = new QRadioButton(QStringLiteral("in last"), this);
    m_pInDays->setGeometry(Du(18, 38, 40, 10));
    m_pDays = new CRangeSpinBox(1, 31, this);
    m_pDays->setValue(1);
    m_pDays->setGeometry(Du(62, 36, 40, 13));
    Label(QStringLiteral("days."), Du(106, 38, 40, 10), this);
    m_pBetween = new QRadioButton(QStringLiteral("from"), this);
    m_pBetween->setGeometry(Du(18, 54, 34, 10));
    // The pickers start at the present time in UTC, because PickerTime reads them back as UTC.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_pFromDate = new QDateEdit(now.date(), this);
    m_pFromDate->setCalendarPopup(true);
    m_pFromDate->setGeometry(Du(56, 52, 74, 13));
    m_pFromTime = new QTimeEdit(now.time(), this);
    m_pFromTime->setGeometry(Du(134, 52, 60, 13));
    Label(QStringLiteral("up to"), Du(30, 70, 24, 10), this);
    m_pToDate = new QDateEdit(now.date(), this);
    m_pToDate->setCalendarPopup(true);
    m_pToDate->setGeometry(Du(56, 68, 74, 13));
    m_pToTime = new QTimeEdit(now.time(), this);
    m_pToTime->setGeometry(Du(134, 68, 60, 13));
    // Checked before the signals are connected, so EnableForChoice has to be called once by hand
    // at the end.
    m_pInMonths->setChecked(true);
    for (QRadioButton* b : {m_pInMonths, m_pInDays, m_pBetween})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            // A change of choice toggles two buttons, one off and one on; reacting only to the
            // second runs the update once.
            if (on) EnableForChoice();
        });
    EnableForChoice();
}

void CSearchFileDateDlg::EnableForChoice() {
    m_pMonths->setEnabled(m_pInMonths->isChecked());
    m_pDays->setEnabled(m_pInDays->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{m_pFromDate, m_pFromTime, m_pToDate, m_pToTime})
        w->setEnabled(m_pBetween->isChecked());
}

QString IntegerRangeMessage(qint64 low, qint64 high) {
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high);
}

namespace {

// A spin box whose typed text is not a number in its range keeps its old value: check the text.
bool SpinInRange(CRangeSpinBox* spin, const std::function<void(const QString&)>& say) {
    if (spin->HasAcceptableText()) return true;
    say(IntegerRangeMessage(spin->minimum(), spin->maximum()));
    // The focus and the selection let the user type the correction straight over the bad text.
    spin->setFocus();
    spin->selectAll();
    return false;
}

}  // namespace

// Only the spin box of the chosen option is checked, so bad text in the other one does not hold up
// the search. The from and up to fields need no text check, as Qt's date and time editors hold a
// valid value.
bool CSearchFileDateDlg::Validate(const std::function<void(const QString&)>& say) {
    if (m_pInMonths->isChecked()) return SpinInRange(m_pMonths, say);
    if (m_pInDays->isChecked()) return SpinInRange(m_pDays, say);
    return true;
}

SearchDateCriteria CSearchFileDateDlg::Criteria(FILETIME now) const {
    // currentIndex is -1 when nothing is selected, which would become 4294967295 as a u32. It is
    // raised to 0, the Modified entry.
    const u32 which = static_cast<u32>(std::max(0, m_pWhich->currentIndex()));
    if (m_pInMonths->isChecked()) return SearchDateInLastMonths(which, static_cast<u64>(m_pMonths->value()), now);
    if (m_pInDays->isChecked()) return SearchDateInLastDays(which, static_cast<u64>(m_pDays->value()), now);
    return SearchDateBetween(which, PickerTime(m_pFromDate->date(), m_pFromTime->time()),
                             PickerTime(m_pToDate->date(), m_pToTime->time()));
}

CSearchFileSizeDlg::CSearchFileSizeDlg(QWidget* parent) : CSearchPanel(254, kPanelWidth, 22, parent) {
    m_pMode = new QComboBox(this);
    m_pMode->addItems({QStringLiteral("less than"), QStringLiteral("more than")});
    m_pMode->setGeometry(Du(18, 4, 70, 14));
    // The upper limit has ten digits, which the length limit below still lets through, and it fits
    // the int that QSpinBox works with.
    m_pKilobytes = new CRangeSpinBox(0, 1000000000, this);
    m_pKilobytes->setValue(0);
    m_pKilobytes->setGeometry(Du(94, 4, 70, 13));
    // At most 10 characters can be typed.
    m_pKilobytes->Edit()->setMaxLength(10);
    Label(QStringLiteral("KB"), Du(168, 6, 20, 10), this);
}

bool CSearchFileSizeDlg::Validate(const std::function<void(const QString&)>& say) { return SpinInRange(m_pKilobytes, say); }

SearchSizeCriteria CSearchFileSizeDlg::Criteria() const {
    // An index of -1 counts as 0, less than. The number is widened to u64 before it is handed on,
    // because 1000000000 KB counted in bytes does not fit in 32 bits.
    return SearchSizeInKilobytes(static_cast<u32>(std::max(0, m_pMode->currentIndex())), static_cast<u64>(m_pKilobytes->value()));
}

CSearchOtherParamDlg::CSearchOtherParamDlg(QWidget* parent) : CSearchPanel(256, kPanelWidth, 30, parent) {
    m_pCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), this);
    m_pCaseSensitive->setGeometry(Du(18, 3, 150, 10));
    m_pIncludeEncrypted = new QCheckBox(QStringLiteral("Include encrypted files"), this);
    m_pIncludeEncrypted->setGeometry(Du(18, 16, 150, 10));
    // Agrees with the values OnOK uses while this section is closed, so opening it without a
    // change gives the same two settings.
    m_pIncludeEncrypted->setChecked(true);
}

CSearchFileDoSearchDlg::CSearchFileDoSearchDlg(QWidget* parent) : CSearchPanel(262, kPanelWidth, 28, parent) {
    m_pOk = new CButtonPlus(342, 343, 341, 336, this);
    m_pOk->SetControlId(1);
    m_pOk->move(DialogUnitsToPixelsX(44), DialogUnitsToPixelsY(4));
    m_pCancel = new CButtonPlus(338, 339, 337, 340, this);
    m_pCancel->SetControlId(2);
    m_pCancel->move(DialogUnitsToPixelsX(120), DialogUnitsToPixelsY(4));
}

// ---------------------------------------------------------------------------------------------

CSearchFileDlg::CSearchFileDlg(CFileNode* currentFolder, CFileSystemNode* root, SearchHitList* hits, IPrompter* prompter,
                               QWidget* parent)
    : CSearchSuperDlg(kTemplate, parent),
      m_pCurrentFolder(currentFolder),
      m_pRoot(root),
      m_pHits(hits),
      m_pPrompter(prompter) {
    // The clock is read when OK is pressed, not when the dialog opens, so the last days or months
    // count back from the search itself.
    m_now = [] { return CurrentFileTime(); };
    // Made in template order, shown in display order.
    m_basic = new CSearchFileBasicDlg(this);
    m_type = new CSearchFileTypeDlg(this);
    m_date = new CSearchFileDateDlg(this);
    m_size = new CSearchFileSizeDlg(this);
    m_other = new CSearchOtherParamDlg(this);
    m_checkType = new CSearchSectionDlg(258, 1104, QStringLiteral("Type"), this);
    m_checkDate = new CSearchSectionDlg(259, 1106, QStringLiteral("Date"), this);
    m_checkSize = new CSearchSectionDlg(260, 1107, QStringLiteral("Size"), this);
    m_checkOther = new CSearchSectionDlg(261, 1108, QStringLiteral("Other Parameters:"), this);
    m_buttons = new CSearchFileDoSearchDlg(this);
    m_order = {m_basic, m_checkType, m_type, m_checkDate, m_date, m_checkSize, m_size, m_checkOther, m_other, m_buttons};
    // Entry i is the state of m_order[i]: 1 is shown, 2 is hidden. The detail panels stand at 2,
    // 4, 6 and 8, and ToggleSection has these positions built in, so the order cannot change
    // without it.
    m_states = {1, 1, 2, 1, 2, 1, 2, 1, 2, 1};
    // clicked is sent for the user's action but not for setChecked. Code that checks a box itself
    // must also call ToggleSection to show the panel.
    for (CSearchSectionDlg* s : {m_checkType, m_checkDate, m_checkSize, m_checkOther})
        connect(s->m_pCheck, &QCheckBox::clicked, this, [this, s] { ToggleSection(s->m_checkId); });
    connect(m_buttons->m_pOk, &QAbstractButton::clicked, this, &CSearchFileDlg::OnOK);
    connect(m_buttons->m_pCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_basic->FillLocations(currentFolder, root);
    m_type->FillTypes();
    setWindowTitle(QStringLiteral("Search files"));
    Layout();
    m_basic->m_pName->setFocus();
}

// Returns null for an id that belongs to none of the sections.
CSearchSectionDlg* CSearchFileDlg::Section(int checkId) const {
    for (CSearchSectionDlg* s : {m_checkType, m_checkDate, m_checkSize, m_checkOther})
        if (s->m_checkId == checkId) return s;
    return nullptr;
}

// Stacks the visible panels from the top; a hidden one takes no height. At the start the visible
// panels are 86, four times 14, and 28 units high, 170 in all before rounding to pixels, and
// showing the Type details adds 22. The window's height is the sum of the panels' pixel heights,
// so rounding leaves no gap at the bottom.
void CSearchFileDlg::Layout() {
    QPoint at(0, 0);
    int total = 0;
    for (size_t i = 0; i < m_order.size(); ++i) {
        QWidget* panel = m_order[i];
        if (m_states[i] == 1) {
            const QRect place(at, panel->size());
            // A panel already in its place is not moved or repainted.
            if (panel->geometry() != place) {
                panel->setGeometry(place);
                panel->update();
            }
            panel->show();
            at.ry() += panel->height();
            total += panel->height();
        } else {
            panel->hide();
        }
    }
    setFixedSize(DialogUnitsToPixelsX(kPanelWidth), total);
}

// Flips the stored state without reading the check box. The two agree because the box starts
// unchecked with its panel hidden and each click flips both. An unknown id changes nothing.
void CSearchFileDlg::ToggleSection(int checkId) {
    const int detail = checkId == 1104 ? 2 : checkId == 1106 ? 4 : checkId == 1107 ? 6 : checkId == 1108 ? 8 : -1;
    if (detail < 0) return;
    int& state = m_states[static_cast<size_t>(detail)];
    state = state == 1 ? 2 : 1;
    Layout();
}

// Gives the text left by the last OnOK, or * before the first one.
QString CSearchFileDlg::GetSearchPattern() const { return m_lastSearchText.isEmpty() ? QStringLiteral("*") : m_lastSearchText; }

void CSearchFileDlg::Say(const QString& text) {
    // Held in a named variable so that the pointer from constData() stays valid during the call
    // below.
    const QByteArray bytes = text.toUtf8();
    if (m_pPrompter != nullptr)
        m_pPrompter->MessageBox(nullptr, bytes.constData(), kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
    else
        QMessageBox::information(this, QString::fromLatin1(kPromptCaption), text);
}

// Has three ways out. A refused mask, or a search without hits, shows a message and closes the
// dialog as rejected. A bad number in the date or size section shows a message but leaves the
// dialog open for correction. One or more hits close it as accepted. A section whose box is
// unchecked is neither validated nor flagged.
void CSearchFileDlg::OnOK() {
    SearchFileCriteria criteria;
    const QString typed = m_basic->m_pName->text();
    criteria.pattern = typed.isEmpty() ? std::string("*") : typed.toStdString();
    criteria.bAutoSelect = m_basic->m_pAutoSelect->isChecked() ? 1 : 0;
    criteria.pLocation = m_basic->LocationNode();
    // Stored before the mask is tested, so GetSearchPattern reports a refused mask as well.
    m_lastSearchText = QString::fromStdString(criteria.pattern);
    if (!IsAcceptableSearchMask(criteria.pattern)) {
        Say(LoadString(164));
        done(QDialog::Rejected);
        return;
    }
    if (m_checkType->m_pCheck->isChecked()) {
        criteria.dwFlags |= SEARCH_BY_TYPE;
        criteria.type = m_type->Criteria();
        // The type's name takes the place of the mask as the reported text only; criteria.pattern
        // still holds the mask for the search.
        m_lastSearchText = QString::fromStdString(criteria.type.typeName);
    }
    const auto say = [this](const QString& text) { Say(text); };
    if (m_checkDate->m_pCheck->isChecked()) {
        if (!m_date->Validate(say)) return;
        criteria.dwFlags |= SEARCH_BY_DATE;
        criteria.date = m_date->Criteria(m_now());
    }
    if (m_checkSize->m_pCheck->isChecked()) {
        if (!m_size->Validate(say)) return;
        criteria.dwFlags |= SEARCH_BY_SIZE;
        criteria.size = m_size->Criteria();
    }
    // These values hold while the section is closed, so the state of boxes in a hidden panel does
    // not count.
    criteria.bCaseSensitive = 0;
    criteria.bIncludeEncrypted = 1;
    if (m_checkOther->m_pCheck->isChecked()) {
        criteria.dwFlags |= SEARCH_BY_OTHER;
        criteria.bCaseSensitive = m_other->m_pCaseSensitive->isChecked() ? 1 : 0;
        criteria.bIncludeEncrypted = m_other->m_pIncludeEncrypted->isChecked() ? 1 : 0;
    }
    m_lastCriteria = criteria;
    u32 found = 0;
    {
        // The enclosing block ends the wait cursor before a message can appear below.
        WaitCursorScope wait;
        CSearchFileFilter filter(criteria);
        // Receives the hits when the caller passed no list; the search still has to run, as its
        // count decides the result.
        SearchHitList scratch;
        found = CollectSearchHits(criteria.pLocation, m_pRoot, filter, m_pHits != nullptr ? m_pHits : &scratch,
                                  criteria.bAutoSelect);
    }
    if (found != 0) {
        done(QDialog::Accepted);
        return;
    }
    Say(LoadString(165));
    done(QDialog::Rejected);
}

// Enter and F1 are handled and accepted here, so they go no further; other keys, Escape among
// them, are left to the base class.
void CSearchFileDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();  // OK is the default button
        event->accept();
        return;
    case Qt::Key_F1:
        emit helpRequested(kHelpTopic);
        event->accept();
        return;
    default:
        CSearchSuperDlg::keyPressEvent(event);
    }
}
