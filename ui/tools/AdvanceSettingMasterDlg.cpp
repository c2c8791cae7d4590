/*
 * Lets the user edit the global scan options on four pages, of which one is shown at a time. The
 * constructor copies the flags into m_working and fills the widgets from it; the ticks of the type
 * tree come straight from the global record. While the dialog is open only widgets and m_working
 * change, so Cancel has nothing to undo. OK reads the widgets back into m_working, writes the type
 * list to the record and then stores the flags. Check boxes are found by the field name they were
 * registered under, so each name must be spelled the same wherever it is used.
 */
#include "ui/tools/AdvanceSettingMasterDlg.h"

#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <climits>
#include <cstdlib>

#include "resources/Pictures.h"
#include "scan/carving/RawTypeTable.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DialogUnits.h"
#include "ui/controls/HelpTopics.h"
#include "ui/tools/ToolPictures.h"

namespace {

constexpr u32 kDialogGround = 0xFAF9F1;
constexpr u32 kPageGround = 0xFFF2DC;
constexpr u32 kFrameColor = 0x888B89;
constexpr u32 kGreyGround = 0xD8E9EC;
constexpr u32 kHelpTopicSettings = 46;

// One leaf of the type tree. The id travels in the item's user data and is what the scan options
// store; the text is only shown.
struct TypeRow {
    i32 id;
    const char* text;
};
// The order of the rows is the order on the screen and also the order in which CheckedIds returns
// the ids.
constexpr TypeRow kGraphics[] = {
    {35, "3d Studio Max file(.max)"},        {9, "Bitmap file(.bmp)"},
    {11, "COREL Darw file(.cdr)"},           {16, "Canon Raw graphics file(.crw)"},
    {24, "Enhanced Metafile(.emf)"},         {25, "Encapsulated Postscript file(.eps)"},
    {28, "GIF graphics file(.gif)"},         {33, "JPEG Graphics file(.jpg.jpeg)"},
    {47, "Portable Network Graphic file(.png)"}, {50, "Adobe Photoshop file(.psd)"},
    {51, "Paint Shop Pro file(.psp)"},       {60, "Tagged Image File(.tif)"},
};
constexpr TypeRow kMultimedia[] = {
    {8, "Audio Video Interleave file(.avi)"}, {36, "Musical Instrument Digital Interface file(.mid)"},
    {40, "MOV Multimedia file(.mov)"},        {41, "MP3 Music file(.mp3)"},
    {58, "ShockWave Flash file(.swf)"},       {63, "WAVE Multimedia file(.wav)"},
    {66, "WMF Multimedia file(.wmf)"},
};
// Carving one of these needs the compound-file analyser too.
constexpr i32 kOleContainerTypes[] = {3, 21, 35, 39, 43, 48, 49, 53, 57, 62, 64, 65, 67};
constexpr i32 kOleType = 44;
constexpr i32 kPdfType = 46;
constexpr i32 kAiType = 5;

// The icon is looked up by the name's extension alone, so the file need not exist. The search goes
// from the type's own icon to its generic one and then to that of plain text.
QIcon IconForName(const QString& fileName) {
    static QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    EnsureIconTheme();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return icon;
}

// Gives an empty text for an id that the raw type table does not hold; the caller then looks up an
// icon for a name without an extension.
QString ShortName(i32 id) {
    for (const RawTypeRow& row : kRawTypeRows)
        if (static_cast<i32>(row.id) == id) return QString::fromLatin1(row.name).toLower();
    return {};
}

QWidget* MakePage(QWidget* parent, const char* name) {
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    // A child widget does not paint its Window colour by itself; without this the page would show
    // the dialog's ground.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ToolColor(kPageGround));
    page->setPalette(pal);
    return page;
}

// Lays the text out from the page's current width, so the page must have its geometry first. The
// text starts at 32, right of the picture, and its width of page - 42 leaves 10 pixels free on the
// right.
QLabel* Explanation(QWidget* page, const QString& text, int y, int height) {
    auto* picture = new QLabel(page);
    picture->setPixmap(ThemePixmap(QStringLiteral("dialog-information"), 16));
    picture->setGeometry(10, y, 16, 16);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    label->setGeometry(32, y, page->width() - 42, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

// Turns typed text into a size from 0 to INT_MAX. Reading stops at the first character that is not
// part of a number: "12x" gives 12, an empty text 0, "-5" 0 and "3000000000" 2147483647. A number
// too long even for strtoll comes back as its largest value and is cut to INT_MAX in the same way.
i64 ClampRawSizeText(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    errno = 0;
    long long v = std::strtoll(bytes.constData(), nullptr, 10);
    if (v < 0) v = 0;
    if (v > INT_MAX) v = INT_MAX;
    return v;
}

CRawFileTypeTreeCtrl::CRawFileTypeTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    auto addGroup = [this](const char* title, const char* iconName, const TypeRow* rows, size_t n) {
        auto* group = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(title)));
        group->setIcon(0, IconForName(QString::fromLatin1(iconName)));
        // With auto-tristate the group's box follows its children, and a click on it ticks or
        // clears them together. That is why no check state is set for the group itself.
        group->setFlags(group->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        // Groups carry 0 in the place of a type id. The searches below look only at children, so a
        // group is not taken for a type.
        group->setData(0, Qt::UserRole, 0);
        for (size_t i = 0; i < n; ++i) {
            auto* item = new QTreeWidgetItem(group, QStringList(QString::fromLatin1(rows[i].text)));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setData(0, Qt::UserRole, rows[i].id);
            // Setting a state, even Unchecked, is what makes the box appear; the checkable flag
            // alone does not show one.
            item->setCheckState(0, Qt::Unchecked);
            item->setIcon(0, IconForName(QStringLiteral("file.%1").arg(ShortName(rows[i].id)).left(20)));
        }
        group->setExpanded(true);
    };
    addGroup("Graphics", "file.bmp", kGraphics, std::size(kGraphics));
    addGroup("Multimedia", "file.wav", kMultimedia, std::size(kMultimedia));
}

i32 CRawFileTypeTreeCtrl::ItemTypeId(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }

// Returns null when no row has the id.
QTreeWidgetItem* CRawFileTypeTreeCtrl::TypeItem(i32 id) const {
    for (int g = 0; g < topLevelItemCount(); ++g)
        for (int c = 0; c < topLevelItem(g)->childCount(); ++c)
            if (ItemTypeId(topLevelItem(g)->child(c)) == id) return topLevelItem(g)->child(c);
    return nullptr;
}

// Only adds ticks: a row whose id is not in the list keeps its state. Ids without a row are passed
// over, which lets the stored list hold the analyser ids that accept appends.
void CRawFileTypeTreeCtrl::CheckIds(const std::vector<i32>& ids) {
    for (int g = 0; g < topLevelItemCount(); ++g)
        for (int c = 0; c < topLevelItem(g)->childCount(); ++c) {
            QTreeWidgetItem* item = topLevelItem(g)->child(c);
            if (std::find(ids.begin(), ids.end(), ItemTypeId(item)) != ids.end()) item->setCheckState(0, Qt::Checked);
        }
}

std::vector<i32> CRawFileTypeTreeCtrl::CheckedIds() const {
    std::vector<i32> ids;
    for (int g = 0; g < topLevelItemCount(); ++g)
        for (int c = 0; c < topLevelItem(g)->childCount(); ++c)
            if (topLevelItem(g)->child(c)->checkState(0) == Qt::Checked) ids.push_back(ItemTypeId(topLevelItem(g)->child(c)));
    return ids;
}

// When offerRawOnly is 0, neither the "RAW files only" box nor the type tree can be used. The size
// is fixed at the start because PageArea, and with it the place of pages, tabs and buttons, is
// worked out from it.
CAdvanceSettingMasterDlg::CAdvanceSettingMasterDlg(int offerRawOnly, QWidget* parent)
    : QDialog(parent), m_offerRawOnly(offerRawOnly), m_treeAvailable(offerRawOnly != 0) {
    setWindowTitle(QStringLiteral("Option"));
    setObjectName(QStringLiteral("AdvanceSettingMasterDlg"));
    setFont(DialogFont());
    setFixedSize(DialogUnitsToPixels(240, 292));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToolColor(kDialogGround));
    setPalette(pal);
    // Must come before the boxes are made, since they take their first state from m_working.
    LoadSettings();

    QFont bold = DialogFont();
    bold.setBold(true);
    const QRect area = PageArea();
    // Makes a box and registers it under the field name, the key that Check, OnDefault and accept
    // use later. The box gets its width from the page, so the page must already be laid out.
    auto check = [&](QWidget* page, const char* field, const char* text, u32 value, int y, bool visible = true) {
        auto* box = new QCheckBox(QString::fromLatin1(text), page);
        box->setObjectName(QString::fromLatin1(field));
        box->setFont(bold);
        box->setGeometry(10, y, page->width() - 20, 18);
        box->setChecked(value != 0);
        box->setVisible(visible);
        m_checks.emplace_back(field, box);
        return box;
    };

    // Pages are made in the order NTFS, FAT, RAW, Common, each over the page area.
    QWidget* ntfs = m_pages[kTabNtfs] = MakePage(this, "PageNTFS");
    QWidget* fat = m_pages[kTabFat] = MakePage(this, "PageFAT");
    QWidget* raw = m_pages[kTabRaw] = MakePage(this, "PageRAW");
    QWidget* common = m_pages[kTabCommon] = MakePage(this, "PageCommon");
    // Has to happen before the pages are filled: the boxes, explanations and tree below take their
    // sizes from the page's width and height.
    for (QWidget* p : m_pages) p->setGeometry(area);

    check(ntfs, "m_bUseNtfsFilesForVolumeSize", "Use NTFS Files for volume size detection",
          m_working.m_bUseNtfsFilesForVolumeSize, 14);
    Explanation(ntfs, QStringLiteral("This option may affect the size of located NTFS volumes"), 36, 30);
    check(ntfs, "m_bUseMftFile", "Use $MFT file", m_working.m_bUseMftFile, 76);
    Explanation(ntfs,
                QStringLiteral("Choose this option to enable $MFT data recovery. In most case, it gives better accuracy of "
                               "data recovery; while if $MFT is corrupted, it may lead to incorrect results."),
                98, 60);
    check(ntfs, "m_bShowMftFilesOnly", "Show files that belong to $MFT only", m_working.m_bShowMftFilesOnly, 166);
    Explanation(ntfs,
                QStringLiteral("Files not included in $MFT most probably are just garbage, but in some rare cases turning "
                               "on this option allows to locate good copy of file."),
                188, 60);

    check(fat, "m_bCheckDateField", "Check DATE field of file descriptors", m_working.m_bCheckDateField, 14);
    check(fat, "m_bCheckTimeField", "Check TIME field of file descriptors", m_working.m_bCheckTimeField, 36);
    // A hidden box still carries its setting: it is loaded here, set by OnDefault and read by
    // accept like the visible ones. The two hidden boxes on the Common page work the same way.
    check(fat, "m_bFatHiddenOption", "", m_working.m_bFatHiddenOption, 58, false);
    Explanation(fat,
                QStringLiteral("Turning off these option could generate a larger number of files, but file content could "
                               "become less accurate."),
                62, 50);
    check(fat, "m_bUseFirstFatCopy", "Use first FAT copy", m_working.m_bUseFirstFatCopy, 124);
    check(fat, "m_bUseSecondFatCopy", "Use second FAT copy", m_working.m_bUseSecondFatCopy, 146);
    Explanation(fat,
                QStringLiteral("Turning off these options could allow to find more files, especially useful if you are "
                               "searching for deleted or lost files"),
                172, 50);

    check(common, "m_bUseBootRecords", "Use Boot Records", m_working.m_bUseBootRecords, 14);
    check(common, "m_bUsePartitionTables", "Use Partition Tables", m_working.m_bUsePartitionTables, 36, false);
    check(common, "m_bExtensiveVolumesSearch", "Extensive Volumes Search", m_working.m_bExtensiveVolumesSearch, 58,
          false);
    Explanation(common,
                QStringLiteral("Using Boot Records can help to calculate file system details with better accuracy.But if "
                               "they are corrupted,it may cause worse precision"),
                40, 60);

    QCheckBox* recover = check(raw, "m_bRecoverRawFiles", "Recover RAW files:", m_working.m_raw.m_bRecoverRawFiles, 10);
    recover->setFixedWidth(130);
    auto* sizeLabel = new QLabel(QStringLiteral("Maximal file size:"), raw);
    sizeLabel->setGeometry(24, 32, 96, 18);
    m_sizeEdit = new QLineEdit(raw);
    m_sizeEdit->setObjectName(QStringLiteral("edit1153"));
    m_sizeEdit->setGeometry(120, 31, 100, 20);
    m_sizeEdit->setText(QString::number(m_working.m_raw.m_u64MaxRawFileSize));
    auto* bytes = new QLabel(QStringLiteral("Bytes."), raw);
    bytes->setGeometry(226, 32, 50, 18);
    check(raw, "m_bRawFilesOnly", "Recover RAW files only", m_working.m_raw.m_bRawFilesOnly, 56);
    auto* question = new QLabel(QStringLiteral("What file types would you like to recover?"), raw);
    question->setGeometry(10, 80, raw->width() - 20, 18);
    m_tree = new CRawFileTypeTreeCtrl(raw);
    m_tree->setObjectName(QStringLiteral("tree1223"));
    m_tree->setGeometry(10, 100, raw->width() - 20, raw->height() - 110);
    // Read from the global record because LoadSettings leaves the type list out of m_working.
    m_tree->CheckIds(GetScanOptions().m_raw.m_vecRawTypeIds);
    // clicked comes only from the user and not from setChecked, so code that changes the box must
    // call UpdateRawControls itself, as OnDefault does.
    connect(recover, &QCheckBox::clicked, this, [this] { OnRecoverRawClicked(); });
    // textEdited is not sent for setText, so OnSizeEdited can rewrite the text without calling
    // itself again.
    connect(m_sizeEdit, &QLineEdit::textEdited, this, &CAdvanceSettingMasterDlg::OnSizeEdited);
    // Needs both RAW boxes, the size field and the tree, so it can run only now that they exist.
    UpdateRawControls();
    if (m_offerRawOnly == 0) {
        Check("m_bRawFilesOnly")->setChecked(false);
        Check("m_bRawFilesOnly")->setEnabled(false);
    }

    // The tab buttons over the page area, the chosen one shown disabled.
    const int tabY = area.top() - 22;
    // Listed in the order on the screen, which is not the order in which the pages were made. The
    // positions leave gaps of 2 pixels: FAT ends at 88 and NTFS starts at 90, NTFS ends at 138 and
    // Common starts at 140.
    const struct {
        int tab;
        int x;
        int width;
        const char* caption;
        int id;
    } tabs[] = {{kTabFat, area.left(), 88, "FAT", 1167},
                {kTabNtfs, area.left() + 90, 48, "NTFS", 1208},
                {kTabCommon, area.left() + 140, 53, "Common", 1209},
                {kTabRaw, area.left() + 195, 48, "RAW", 1210}};
    for (const auto& t : tabs) {
        m_tabs[t.tab] = MakeToolButton(this, t.id, QSize(t.width, 21), QString::fromLatin1(t.caption), QString());
        m_tabs[t.tab]->move(t.x, tabY);
        // The table and the loop variable are gone by the time of a click, so the lambda keeps its
        // own copy of the number.
        const int tab = t.tab;
        connect(m_tabs[t.tab], &QAbstractButton::clicked, this, [this, tab] { ShowTab(tab); });
    }
    const int buttonY = height() - 52;
    m_default = MakeToolButton(this, 1156, QSize(90, 30), QStringLiteral("Default"), QStringLiteral("edit-undo"));
    m_default->move(area.left(), buttonY);
    m_ok = MakeToolButton(this, 1, QSize(80, 30), QStringLiteral("OK"), QStringLiteral("dialog-ok"));
    m_ok->move(area.right() - 170, buttonY);
    m_cancel = MakeToolButton(this, 2, QSize(80, 30), QStringLiteral("Cancel"), QStringLiteral("dialog-cancel"));
    m_cancel->move(area.right() - 80, buttonY);
    connect(m_default, &QAbstractButton::clicked, this, &CAdvanceSettingMasterDlg::OnDefault);
    connect(m_ok, &QAbstractButton::clicked, this, &CAdvanceSettingMasterDlg::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &CAdvanceSettingMasterDlg::reject);
    // Comes last because ShowTab touches all four pages and all four tab buttons.
    ShowTab(kTabFat);
}

// Leaves 24 pixels at each side, 44 above for the tabs and 72 below for the buttons. The tabs
// start at 44 - 22 = 22 and are 21 high, so they end just above the frame line at 43; the buttons
// start at height - 52, 20 pixels below the page.
QRect CAdvanceSettingMasterDlg::PageArea() const { return QRect(24, 44, width() - 48, height() - 44 - 72); }

// Returns null for a name that was not registered. Apart from ShowTab, the callers use the result
// without a test, so a renamed field must be changed in each place that names it.
QCheckBox* CAdvanceSettingMasterDlg::Check(const char* field) const {
    for (const auto& [name, box] : m_checks)
        if (std::strcmp(name, field) == 0) return box;
    return nullptr;
}

// Copies field by field. A flag left out here would keep whatever m_working started with, and
// StoreSettings would then write that over the user's setting.
void CAdvanceSettingMasterDlg::LoadSettings() {
    const ScanOptions& o = GetScanOptions();
    // The type list is edited through the record itself on OK; the working copy keeps the flags.
    m_working.m_bUseBootRecords = o.m_bUseBootRecords;
    m_working.m_bUsePartitionTables = o.m_bUsePartitionTables;
    m_working.m_bExtensiveVolumesSearch = o.m_bExtensiveVolumesSearch;
    m_working.m_bCheckDateField = o.m_bCheckDateField;
    m_working.m_bCheckTimeField = o.m_bCheckTimeField;
    m_working.m_bFatHiddenOption = o.m_bFatHiddenOption;
    m_working.m_bUseFirstFatCopy = o.m_bUseFirstFatCopy;
    m_working.m_bUseSecondFatCopy = o.m_bUseSecondFatCopy;
    m_working.m_bUseNtfsFilesForVolumeSize = o.m_bUseNtfsFilesForVolumeSize;
    m_working.m_bUseMftFile = o.m_bUseMftFile;
    m_working.m_bShowMftFilesOnly = o.m_bShowMftFilesOnly;
    m_working.m_raw.m_bRecoverRawFiles = o.m_raw.m_bRecoverRawFiles;
    m_working.m_raw.m_bRawFilesOnly = o.m_raw.m_bRawFilesOnly;
    m_working.m_raw.m_u64MaxRawFileSize = o.m_raw.m_u64MaxRawFileSize;
}

// The counterpart of LoadSettings, called only from accept once m_working holds the widgets'
// values. It does not touch the type list, which accept writes on its own.
void CAdvanceSettingMasterDlg::StoreSettings() {
    ScanOptions& o = GetScanOptions();
    o.m_bUseBootRecords = m_working.m_bUseBootRecords;
    o.m_bUsePartitionTables = m_working.m_bUsePartitionTables;
    o.m_bExtensiveVolumesSearch = m_working.m_bExtensiveVolumesSearch;
    o.m_bCheckDateField = m_working.m_bCheckDateField;
    o.m_bCheckTimeField = m_working.m_bCheckTimeField;
    o.m_bFatHiddenOption = m_working.m_bFatHiddenOption;
    o.m_bUseFirstFatCopy = m_working.m_bUseFirstFatCopy;
    o.m_bUseSecondFatCopy = m_working.m_bUseSecondFatCopy;
    o.m_bUseNtfsFilesForVolumeSize = m_working.m_bUseNtfsFilesForVolumeSize;
    o.m_bUseMftFile = m_working.m_bUseMftFile;
    o.m_bShowMftFilesOnly = m_working.m_bShowMftFilesOnly;
    o.m_raw.m_bRecoverRawFiles = m_working.m_raw.m_bRecoverRawFiles;
    o.m_raw.m_bRawFilesOnly = m_working.m_raw.m_bRawFilesOnly;
    o.m_raw.m_u64MaxRawFileSize = m_working.m_raw.m_u64MaxRawFileSize;
}

// Brings the RAW page in line with the "Recover RAW files" box. Switching recovery off also clears
// "RAW files only", and switching it on again does not bring that tick back. The tree is only
// disabled and keeps its ticks, so accept still stores them.
void CAdvanceSettingMasterDlg::UpdateRawControls() {
    const bool recover = Check("m_bRecoverRawFiles")->isChecked();
    QCheckBox* only = Check("m_bRawFilesOnly");
    if (!recover || m_offerRawOnly == 0) only->setChecked(false);
    only->setEnabled(recover && m_offerRawOnly != 0);
    m_sizeEdit->setEnabled(recover);
    const bool treeOn = recover && m_treeAvailable;
    m_tree->setEnabled(treeOn);
    QPalette pal = m_tree->palette();
    // The ground is set by hand so that a tree that cannot be used shows grey instead of white.
    pal.setColor(QPalette::Base, treeOn ? QColor(Qt::white) : ToolColor(kGreyGround));
    m_tree->setPalette(pal);
}

void CAdvanceSettingMasterDlg::OnRecoverRawClicked() { UpdateRawControls(); }

// Runs at each edit and replaces the text whenever it differs from the number read from it: "12x"
// becomes "12", "007" becomes "7" and an emptied field becomes "0".
void CAdvanceSettingMasterDlg::OnSizeEdited(const QString& text) {
    // strtoll, not atol: on 64-bit Linux atol does not stop at the 32-bit range.
    const i64 value = ClampRawSizeText(text);
    const QString shown = QString::number(value);
    if (shown != text) {
        // setText moves the cursor to the end, so its place is saved first. It is then limited to
        // the new length: after "12x" turns into "12", a cursor at 3 goes to 2.
        const int cursor = m_sizeEdit->cursorPosition();
        m_sizeEdit->setText(shown);
        m_sizeEdit->setCursorPosition(std::min<int>(cursor, static_cast<int>(shown.size())));
    }
    // The clamped value is never negative, so the cast to unsigned cannot wrap.
    m_working.m_raw.m_u64MaxRawFileSize = static_cast<u64>(value);
}

// Shows one page and disables its tab button, which marks the choice and keeps it from being
// clicked again. A number outside 0 to 3 changes nothing.
void CAdvanceSettingMasterDlg::ShowTab(int tab) {
    if (tab < 0 || tab > 3) return;
    for (int i = 0; i < 4; ++i) {
        m_pages[i]->setVisible(i == tab);
        m_tabs[i]->setEnabled(i != tab);
    }
    m_currentTab = tab;
    // Indexed by tab number, with the box that gets the focus on that page. The RAW tab has no
    // entry and must be handled before the lookup, or the index would run past the end.
    static const char* const kFirst[] = {"m_bCheckDateField", "m_bUseNtfsFilesForVolumeSize", "m_bUseBootRecords"};
    if (tab == kTabRaw) {
        m_sizeEdit->setFocus();
    } else if (QCheckBox* first = Check(kFirst[tab])) {
        first->setFocus();
    }
    update();
}

// Resets the widgets only, apart from the size in m_working; the global record stays as it is
// until OK, so Cancel still drops the defaults.
void CAdvanceSettingMasterDlg::OnDefault() {
    for (const char* f : {"m_bUseNtfsFilesForVolumeSize", "m_bUseMftFile", "m_bShowMftFilesOnly", "m_bCheckDateField",
                          "m_bCheckTimeField", "m_bFatHiddenOption", "m_bUseFirstFatCopy", "m_bUseSecondFatCopy",
                          "m_bUseBootRecords", "m_bRecoverRawFiles"})
        Check(f)->setChecked(true);
    Check("m_bUsePartitionTables")->setChecked(false);
    Check("m_bExtensiveVolumesSearch")->setChecked(false);
    Check("m_bRawFilesOnly")->setChecked(false);
    // accept reads the size from this text, so the text decides what is stored and has to agree
    // with the constant below. The working copy is set separately because setText does not reach
    // OnSizeEdited.
    m_sizeEdit->setText(QStringLiteral("50000000"));
    m_working.m_raw.m_u64MaxRawFileSize = kDefaultMaxRawFileSize;
    // setChecked sends no clicked signal, so the size field and the tree would otherwise stay
    // disabled if recovery had been off.
    UpdateRawControls();
    if (m_treeAvailable) m_tree->CheckIds(GetScanOptions().m_raw.m_vecRawTypeIds);
}

// Collects everything from the widgets first and only then writes to the global record. Disabled
// and hidden controls are read as well, so their values are stored like the others.
void CAdvanceSettingMasterDlg::accept() {
    auto value = [this](const char* f) { return Check(f)->isChecked() ? 1u : 0u; };
    m_working.m_bUseNtfsFilesForVolumeSize = value("m_bUseNtfsFilesForVolumeSize");
    m_working.m_bUseMftFile = value("m_bUseMftFile");
    m_working.m_bShowMftFilesOnly = value("m_bShowMftFilesOnly");
    m_working.m_bCheckDateField = value("m_bCheckDateField");
    m_working.m_bCheckTimeField = value("m_bCheckTimeField");
    m_working.m_bFatHiddenOption = value("m_bFatHiddenOption");
    m_working.m_bUseFirstFatCopy = value("m_bUseFirstFatCopy");
    m_working.m_bUseSecondFatCopy = value("m_bUseSecondFatCopy");
    m_working.m_bUseBootRecords = value("m_bUseBootRecords");
    m_working.m_bUsePartitionTables = value("m_bUsePartitionTables");
    m_working.m_bExtensiveVolumesSearch = value("m_bExtensiveVolumesSearch");
    m_working.m_raw.m_bRecoverRawFiles = value("m_bRecoverRawFiles");
    m_working.m_raw.m_bRawFilesOnly = value("m_bRawFilesOnly");
    m_working.m_raw.m_u64MaxRawFileSize = static_cast<u64>(ClampRawSizeText(m_sizeEdit->text()));

    // The type list in tree order, then the analysers those types need.
    std::vector<i32> ids = m_tree->CheckedIds();
    bool ole = false;
    bool pdf = false;
    for (i32 id : ids) {
        // Once set, the flag stays set, so several container types still lead to a single added
        // id.
        ole = ole || std::find(std::begin(kOleContainerTypes), std::end(kOleContainerTypes), id) !=
                         std::end(kOleContainerTypes);
        pdf = pdf || id == kAiType;
    }
    // Appended after the loop, because growing the vector while it is being walked would
    // invalidate the iterators. With the rows 35 and 9 ticked, the list is 35, 9, 44. The tree has
    // no row for 44, so it cannot be in the list twice.
    if (ole) ids.push_back(kOleType);
    if (pdf) ids.push_back(kPdfType);
    // Replaces the stored list as a whole; with nothing ticked it becomes empty.
    GetScanOptions().m_raw.m_vecRawTypeIds = ids;
    StoreSettings();
    // Comes last, so that the record is complete when the caller learns that the dialog was
    // accepted.
    QDialog::accept();
}

void CAdvanceSettingMasterDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(ToolColor(kFrameColor));
    // The pages are child widgets and cover whatever is painted beneath them, so the frame has to
    // lie just outside. Moving the left and top edges by -1 is enough, as drawRect already reaches
    // one pixel past the right and bottom.
    p.drawRect(PageArea().adjusted(-1, -1, 0, 0));
}

// F1 opens the help and goes no further; other keys keep the usual dialog behaviour, such as
// Escape to cancel.
void CAdvanceSettingMasterDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(kHelpTopicSettings);
        return;
    }
    QDialog::keyPressEvent(event);
}
