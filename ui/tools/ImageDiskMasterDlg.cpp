/*
 * Leads the user through writing a region of a source device to an image file: mode, destination,
 * optional region, summary, copy and success. The pages are child widgets stacked in one window,
 * and the master dialog shows one at a time and decides in OnNext and OnBack which comes next.
 * Choices gather in m_job, m_method, m_level and m_sliceSize, which the summary displays and
 * CreateImage passes to the compress controller. The copy runs inside the Next click, so m_copying
 * guards the handlers against input that arrives meanwhile.
 */
#include "ui/tools/ImageDiskMasterDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "resources/Pictures.h"
#include "storage/CompressController.h"
#include "storage/ImageFile.h"
#include "storage/StorageDevice.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/HelpTopics.h"
#include "ui/tools/ImageDiskRunDlg.h"
#include "ui/tools/SectorSelectCtrl.h"
#include "ui/tools/ToolPictures.h"
#include "ui/tools/ToolPrompter.h"

// Both the name first offered by the save dialog and the one put in the edit when that dialog is
// cancelled.
const char* const kDefaultImageName = "SV2.1.1_DiskImageFile.vmk";

namespace {

constexpr u32 kPageGround = 0xFDFCFB;
constexpr u32 kHeaderGround = 0xF4DAB1;
constexpr u32 kHelpTopicImage = 20;
const char* const kLengthText = "The length is enough!";
const char* const kCheckPathText = "Please check the path you are trying to save to and try again.";
const char* const kCancelText = "Cancel Disk Copy?";

// Without the auto fill a child widget would leave its background to its parent and the palette
// colour would not show.
void PaintGround(QWidget* w, u32 colorref) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToolColor(colorref));
    w->setPalette(pal);
}

QLabel* Text(QWidget* parent, const QString& text, int x, int y, int w, int h = 18) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    return label;
}

// Shifts assume 512-byte sectors: 2,097,152 of them make a GB and 2,048 an MB, both rounded down.
// 5,000,000 sectors show as 2 GB, 2,000,000 as 976 MB, and fewer than 2,048 as 0 MB.
QString SizeText(u64 sectors) {
    if ((sectors >> 21) != 0) return QStringLiteral("%1  GB").arg(sectors >> 21);
    return QStringLiteral("%1  MB").arg(sectors >> 11);
}

// The tail comes on top of the kept characters, so a cut text is longer than keep: 25 with three
// dots gives 28.
QString Cut(const QString& text, int keep, const char* tail) {
    return text.size() > keep ? text.left(keep) + QString::fromLatin1(tail) : text;
}

// The pages derive from a dialog class; the Qt::Widget flag makes them plain children inside the
// wizard instead of windows of their own. They fill the band above the buttons, which start at y
// 248.
void MakePage(CInterfaceDialog* page) {
    page->setWindowFlags(Qt::Widget);
    PaintGround(page, kPageGround);
    page->setGeometry(0, 65, 600, 170);
}

}  // namespace

// How many slice files a region takes if nothing shrinks. Both divisions round up, so a part block
// and a part slice count as whole ones, and 0 sectors give 0 slices.
u64 UncompressedSliceCount(u64 sectorCount, u32 sliceSectors) {
    const u64 blocks = (sectorCount + kImageBlockSectors - 1) / kImageBlockSectors;
    const u64 limit = static_cast<u64>(sliceSectors) * kSectorSize;
    // A block joins a slice while the slice stays below its size; an empty slice takes one always.
    u64 perSlice = limit > kImageSliceDataOffset + 1 ? (limit - kImageSliceDataOffset - 1) / kImageBlockBytes : 0;
    // A slice too small for even one block still takes one; this also keeps the division below
    // from dividing by zero.
    if (perSlice == 0) perSlice = 1;
    return (blocks + perSlice - 1) / perSlice;
}

CDIskImagePublicDlg::CDIskImagePublicDlg(QWidget* parent) : CInterfaceDialog(266, parent) {
    setWindowFlags(Qt::Widget);
    PaintGround(this, kHeaderGround);
    auto* picture = new QLabel(this);
    picture->setPixmap(ThemePixmap(QStringLiteral("media-optical"), 48));
    picture->setGeometry(530, 8, 48, 48);
    m_title = new QLabel(this);
    QFont bold = DialogFont();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setObjectName(QStringLiteral("static1176"));
    m_title->setGeometry(24, 20, 480, 20);
}

void CDIskImagePublicDlg::SetTitle(const QString& text) { m_title->setText(text); }
QString CDIskImagePublicDlg::Title() const { return m_title->text(); }

// Holds its number as text, since a QSpinBox is limited to int and sector numbers can go past
// 2,147,483,647. The edited signal comes from textEdited, which Qt does not send for setText, so
// SetValue can be called from a slot of edited without looping.
CSectorSpinBox::CSectorSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { emit edited(); });
}

// Empty text, a lone minus and negative numbers read as 0, and a number too large for 64 bits
// saturates. The maximum is not applied here, so a typed value can exceed it until ReadRegion
// limits it.
u64 CSectorSpinBox::Value() const {
    const QByteArray bytes = lineEdit()->text().toLatin1();
    const long long v = std::strtoll(bytes.constData(), nullptr, 10);
    return v < 0 ? 0 : static_cast<u64>(v);
}

void CSectorSpinBox::SetValue(u64 value) { lineEdit()->setText(QString::number(value)); }

// Steps stop at 0 and at m_maximum: from 3, ten steps down give 0. It reports through stepped, not
// edited, so the region page can treat arrows and typing differently.
void CSectorSpinBox::stepBy(int steps) {
    const u64 v = Value();
    u64 next = v;
    if (steps < 0) {
        // Widened before negating, because the smallest int has no positive counterpart.
        const u64 down = static_cast<u64>(-static_cast<i64>(steps));
        next = v > down ? v - down : 0;
    } else {
        next = v + static_cast<u64>(steps);
        // The second test catches a sum that wrapped around past 64 bits.
        if (next > m_maximum || next < v) next = m_maximum;
    }
    SetValue(next);
    emit stepped();
}

// Checks characters only. Empty text and a minus sign in any place pass, and Value turns them into
// a usable number.
QValidator::State CSectorSpinBox::validate(QString& input, int&) const {
    for (QChar c : input)
        if (!c.isDigit() && c != QLatin1Char('-')) return QValidator::Invalid;
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled CSectorSpinBox::stepEnabled() const {
    StepEnabled e = StepNone;
    const u64 v = Value();
    if (v > 0) e |= StepDownEnabled;
    if (v < m_maximum) e |= StepUpEnabled;
    return e;
}

CImageDiskModeChooseDlg::CImageDiskModeChooseDlg(QWidget* parent) : CInterfaceDialog(216, parent) {
    MakePage(this);
    QFont bold = DialogFont();
    bold.setBold(true);
    Text(this, QStringLiteral("Welcome to Disk Copy Wizard of Sarvito"), 40, 10, 500)->setFont(bold);
    Text(this, QStringLiteral("Selected Disk To Copy:"), 40, 44, 140);
    m_caption = Text(this, QString(), 180, 44, 380);
    m_caption->setFont(bold);
    m_caption->setObjectName(QStringLiteral("static1002"));
    m_advanced = new QCheckBox(QStringLiteral("Advanced Wizard Mode:"), this);
    m_advanced->setObjectName(QStringLiteral("check1001"));
    // Puts the box to the right of its text.
    m_advanced->setLayoutDirection(Qt::RightToLeft);
    m_advanced->setGeometry(40, 80, 180, 20);
    Text(this, QStringLiteral("To continue, click Next"), 40, 130, 300);
}

void CImageDiskModeChooseDlg::SetCaption(const std::string& caption) {
    m_caption->setText(Cut(QString::fromStdString(caption), 25, "..."));
}
QString CImageDiskModeChooseDlg::CaptionText() const { return m_caption->text(); }

CImageDiskDiskInfo::CImageDiskDiskInfo(QWidget* parent) : CInterfaceDialog(220, parent) {
    MakePage(this);
    const char* const names[] = {"Source Disk ID:",     "Source Disk Size:", "Source Disk Region Size:",
                                 "Source Disk Region:", "Destination File:", "Compression Level:"};
    // The object names run from static1017 to static1022 in row order, and Value maps an id back
    // to its row by subtracting 1017. Rows and ids must stay in step.
    for (int i = 0; i < 6; ++i) {
        Text(this, QString::fromLatin1(names[i]), 40, 12 + 24 * i, 160);
        m_values[i] = Text(this, QString(), 210, 12 + 24 * i, 360);
        m_values[i]->setObjectName(QStringLiteral("static%1").arg(1017 + i));
    }
}

QString CImageDiskDiskInfo::Value(int id) const { return id >= 1017 && id <= 1022 ? m_values[id - 1017]->text() : QString(); }

// Both ends of the region are inclusive, hence the + 1: sectors 0 to 999 are 1,000 sectors.
void CImageDiskDiskInfo::ShowSummary(const DiskImageJob& job) {
    m_values[0]->setText(QString::fromStdString(job.sourceCaption));
    m_values[1]->setText(SizeText(job.totalSectors));
    m_values[2]->setText(SizeText(job.lastSector - job.firstSector + 1));
    m_values[3]->setText(QStringLiteral("%1---%2   Sectors").arg(job.firstSector).arg(job.lastSector));
    m_values[4]->setText(Cut(QString::fromStdString(job.imagePath), 30, "......"));
    // The three numbers are the ones GetCompression can give; its -1 for no compression falls
    // through to None.
    const char* level = "None";
    if (job.compressionLevel == 1) level = "Fastest";
    if (job.compressionLevel == 5) level = "Normal";
    if (job.compressionLevel == 9) level = "Maximum";
    m_values[5]->setText(QString::fromLatin1(level));
}

// One file name row used by both destination pages, with different control ids. It is a QObject
// child of the page and so is deleted with it.
CImagePathBox::CImagePathBox(QWidget* page, int editId, int browseId, IToolPrompter* prompter, int y)
    : QObject(page), m_page(page), m_prompter(prompter) {
    Text(page, QStringLiteral("Disk Image File Name:"), 40, y, 140);
    m_edit = new QLineEdit(page);
    m_edit->setObjectName(QStringLiteral("edit%1").arg(editId));
    m_edit->setGeometry(180, y - 2, 290, 22);
    m_browse = MakeToolButton(page, browseId, QSize(80, 24), QStringLiteral("PATH>>>"), QString());
    m_browse->move(480, y - 3);
    connect(m_browse, &QAbstractButton::clicked, this, &CImagePathBox::OnBrowse);
    connect(m_edit, &QLineEdit::textEdited, this, &CImagePathBox::OnEdited);
}

// Runs on typing and pasting only; a name set by OnBrowse does not pass here and has its own limit
// there.
void CImagePathBox::OnEdited(const QString& text) {
    if (text.size() >= 208) {
        m_prompter->MessageBox(m_page, QString::fromLatin1(kLengthText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        m_edit->clear();
    }
}

// Puts the chosen name in the edit and records in m_confirmed whether the save dialog has already
// asked about replacing exactly that file. Choosing /tmp/a.vmk is remembered as confirmed;
// choosing /tmp/a becomes /tmp/a.vmk, a name the dialog never saw, so CheckDestination asks about
// it later.
void CImagePathBox::OnBrowse() {
    QString name = m_prompter->SaveFileName(m_page, QStringLiteral("SV ImageFile(*.vmk)"),
                                            QString::fromLatin1(kDefaultImageName));
    // The dialog keeps its initial name when it is cancelled; Qt answers an empty one.
    const bool chosen = !name.isEmpty();
    if (!chosen) name = QString::fromLatin1(kDefaultImageName);
    const QString asChosen = name;
    if (!name.endsWith(QStringLiteral(".vmk"))) name += QStringLiteral(".vmk");
    // A bare pattern is not a file name and leaves the edit empty.
    if (name == QStringLiteral("*.vmk")) name.clear();
    if (name.size() > 200) {
        m_prompter->MessageBox(m_page, QString::fromLatin1(kLengthText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        name.clear();
    }
    // Only a name the dialog itself confirmed has been asked about already.
    m_confirmed = chosen && name == asChosen ? name : QString();
    m_edit->setText(name);
}

// Adds the extension unless the text has at least 7 characters and already ends in it, so the path
// is never empty: an empty edit gives .vmk.
std::string CImagePathBox::GetImagePath() const {
    const QString name = m_edit->text();
    if (name.size() >= 7 && name.endsWith(QStringLiteral(".vmk"))) return name.toStdString();
    return (name + QStringLiteral(".vmk")).toStdString();
}

CImageDiskPathChooseDlg::CImageDiskPathChooseDlg(QWidget* parent, IToolPrompter* prompter)
    : CInterfaceDialog(217, parent) {
    MakePage(this);
    m_path = new CImagePathBox(this, 1004, 1009, prompter, 60);
}

CImageDiskADPathChooseDlg::CImageDiskADPathChooseDlg(QWidget* parent, IToolPrompter* prompter)
    : CInterfaceDialog(218, parent) {
    MakePage(this);
    m_path = new CImagePathBox(this, 1005, 1003, prompter, 16);
    Text(this, QStringLiteral("Settings:"), 40, 52, 100);
    m_compress = new QCheckBox(QStringLiteral("Compress Disk Image File,compression level:"), this);
    m_compress->setObjectName(QStringLiteral("check1024"));
    m_compress->setGeometry(56, 78, 300, 20);
    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("combo1006"));
    m_level->addItems({QStringLiteral("Fastest"), QStringLiteral("Normal"), QStringLiteral("Maximum")});
    m_level->setGeometry(380, 76, 100, 22);
    m_level->setEnabled(false);
    m_split = new QCheckBox(QStringLiteral("Split Disk Image into slices,maximum size of a slice file:"), this);
    m_split->setObjectName(QStringLiteral("check1025"));
    m_split->setGeometry(56, 110, 320, 20);
    m_slice = new QComboBox(this);
    m_slice->setObjectName(QStringLiteral("combo1007"));
    m_slice->addItems({QStringLiteral("4G"), QStringLiteral("2G"), QStringLiteral("1G"), QStringLiteral("640MB")});
    m_slice->setGeometry(380, 108, 100, 22);
    m_slice->setEnabled(false);
    // The combos start disabled and follow their boxes; the getters below ignore a combo whose box
    // is unchecked.
    connect(m_compress, &QCheckBox::toggled, m_level, &QWidget::setEnabled);
    connect(m_split, &QCheckBox::toggled, m_slice, &QWidget::setEnabled);
}

// Unchecked gives method 0 and level -1, which the summary shows as None and CreateImage sends as
// level 0. Checked gives method 2 with level 1, 5 or 9; the clamp turns an index of -1 (no item)
// into the first.
void CImageDiskADPathChooseDlg::GetCompression(int* method, int* level) const {
    if (!m_compress->isChecked()) {
        *method = 0;
        *level = -1;
        return;
    }
    static const int kLevels[] = {1, 5, 9};
    *method = 2;
    *level = kLevels[std::clamp(m_level->currentIndex(), 0, 2)];
}

// In sectors, in the order of the combo's items. At 512 bytes each, 0x400000 is 2 GB and 0x140000
// is 640 MB, while 0x7FFFF8 stays 4,096 bytes below 4 GB. Without splitting that same largest size
// applies, so a big image can still span several slices.
u32 CImageDiskADPathChooseDlg::GetSliceSize() const {
    if (!m_split->isChecked()) return 0x7FFFF8;
    static const u32 kSizes[] = {0x7FFFF8, 0x400000, 0x200000, 0x140000};
    return kSizes[std::clamp(m_slice->currentIndex(), 0, 3)];
}

CImageDiskSetRegionDlg::CImageDiskSetRegionDlg(QWidget* parent) : CInterfaceDialog(219, parent) {
    MakePage(this);
    m_bar = new CSectorSelectCtrl(this);
    m_bar->setObjectName(QStringLiteral("QMT_Sector_Select"));
    m_bar->setGeometry(12, 8, 576, 62);
    m_bar->SetSelectionColor(ToolColor(0xF7E6CA));
    m_bar->SetBarColor(ToolColor(0xEAC57F));
    m_start = new CSectorSpinBox(this);
    m_start->setObjectName(QStringLiteral("edit1135"));
    m_start->setGeometry(40, 84, 180, 22);
    m_end = new CSectorSpinBox(this);
    m_end->setObjectName(QStringLiteral("edit1137"));
    m_end->setGeometry(380, 84, 180, 22);
    Text(this, QStringLiteral("Select region on the source disk which you want to store in the Disk Image and click Next"),
         40, 120, 520, 36)
        ->setWordWrap(true);
    // The bar and the two edits mirror each other. Typing goes through handlers that put the ends
    // in order, while an arrow step hands its value to the bar directly.
    connect(m_bar, &CSectorSelectCtrl::rangeChanged, this, &CImageDiskSetRegionDlg::OnBarChanged);
    connect(m_start, &CSectorSpinBox::edited, this, &CImageDiskSetRegionDlg::OnStartEdited);
    connect(m_end, &CSectorSpinBox::edited, this, &CImageDiskSetRegionDlg::OnEndEdited);
    connect(m_start, &CSectorSpinBox::stepped, this, [this] { m_bar->SetRange(m_start->Value(), m_last); });
    connect(m_end, &CSectorSpinBox::stepped, this, [this] { m_bar->SetRange(m_first, m_end->Value()); });
}

void CImageDiskSetRegionDlg::SetTotalSectors(u64 total) {
    // An empty source would make total - 1 wrap to a huge number, so it gets 0. 1,000 sectors give
    // the range 0 to 999.
    const u64 highest = total > 0 ? total - 1 : 0;
    m_bar->SetSectorCount(total);
    m_first = 0;
    m_last = highest;
    m_start->SetMaximum(highest);
    m_end->SetMaximum(highest);
    m_start->SetValue(0);
    m_end->SetValue(highest);
}

// SetValue does not raise edited, so writing the edits here does not come back to the bar.
void CImageDiskSetRegionDlg::OnBarChanged() {
    u64 first, last;
    m_bar->GetRange(&first, &last);
    m_start->SetValue(first);
    m_end->SetValue(last);
}

// A start past the end falls back to 0, not to the end: with the end at 999, typing 1000 leaves 0.
void CImageDiskSetRegionDlg::OnStartEdited() {
    u64 s = m_start->Value();
    const u64 e = m_end->Value();
    if (e < s) s = 0;
    m_start->SetValue(s);
    m_bar->SetRange(s, e);
    m_first = s;
}

// Runs at each keystroke, so it also sees half-typed numbers. An end below the start resets the
// start to 0: with 500 as start, an end of 7 gives the range 0 to 7.
void CImageDiskSetRegionDlg::OnEndEdited() {
    const u64 e = m_end->Value();
    const u64 s = m_start->Value();
    if (s > e) {
        m_start->SetValue(0);
        m_first = 0;
        m_bar->SetRange(0, e);
    }
    m_end->SetValue(e);
    if (m_first <= e) {
        m_bar->SetRange(m_first, e);
        m_last = e;
    }
}

// The final check before a region is used, since typed values are not limited earlier. The result
// keeps first <= last <= highest: with 999 as highest sector, 5000 to 9000 becomes 999 to 999, and
// 600 to 200 becomes 0 to 200.
void CImageDiskSetRegionDlg::ReadRegion(u64* first, u64* last) {
    const u64 highest = m_bar->HighestSector();
    u64 f = std::min(m_start->Value(), highest);
    u64 l = std::min(m_end->Value(), highest);
    if (f > l) f = 0;
    *first = f;
    *last = l;
}

CImageDiskSuccessDlg::CImageDiskSuccessDlg(QWidget* parent) : CInterfaceDialog(334, parent) {
    MakePage(this);
    QFont bold = DialogFont();
    bold.setBold(true);
    Text(this, QStringLiteral("Disk Image created successfully"), 40, 16, 400)->setFont(bold);
    Text(this, QStringLiteral("Disk Image file:"), 40, 56, 110);
    m_path = Text(this, QString(), 150, 56, 420);
    m_path->setObjectName(QStringLiteral("static1173"));
    m_open = new QCheckBox(QStringLiteral("Open this Disk Image in device list"), this);
    m_open->setObjectName(QStringLiteral("check1174"));
    m_open->setGeometry(40, 96, 300, 20);
    // Checked from the start, so opening the new image is the default; OnNext reads the box when
    // the wizard finishes.
    m_open->setChecked(true);
}

void CImageDiskSuccessDlg::SetImagePath(const std::string& path) {
    m_path->setText(Cut(QString::fromStdString(path), 40, "........."));
}
QString CImageDiskSuccessDlg::PathText() const { return m_path->text(); }

// Builds all pages up front and shows the first. A null prompter is replaced by the default one,
// so the rest of the class uses m_prompter without testing it, and a null source counts as 0
// sectors, which exec refuses.
CImageDiskMasterDlg::CImageDiskMasterDlg(IStorageDevice* source, const std::string& caption, u32 heads,
                                         IToolPrompter* prompter, QWidget* parent)
    : CInterfaceDialog(215, parent),
      m_source(source),
      m_prompter(prompter != nullptr ? prompter : &DefaultToolPrompter()),
      m_heads(heads),
      m_footprint(source) {
    setWindowTitle(QStringLiteral("Disk Image Wizard"));
    setObjectName(QStringLiteral("ImageDiskMasterDlg"));
    PaintGround(this, kPageGround);
    setFixedSize(600, 290);
    m_totalSectors = source != nullptr ? source->GetSectorCount() : 0;
    m_job.sourceCaption = caption.substr(0, 259);
    m_job.totalSectors = m_totalSectors;

    // Created before the pages, so they are stacked above it; they start at y 65 and cover its
    // lowest 15 pixels.
    m_header = new CDIskImagePublicDlg(this);
    m_header->setGeometry(0, 0, 600, 80);
    m_mode = new CImageDiskModeChooseDlg(this);
    m_standard = new CImageDiskPathChooseDlg(this, m_prompter);
    m_advancedPage = new CImageDiskADPathChooseDlg(this, m_prompter);
    m_summary = new CImageDiskDiskInfo(this);
    m_region = new CImageDiskSetRegionDlg(this);
    m_run = new CImageDiskRunDlg(m_prompter, this);
    m_run->setWindowFlags(Qt::Widget);
    PaintGround(m_run, kPageGround);
    m_run->setGeometry(0, 65, 600, 170);
    m_run->SetFootprint(&m_footprint);
    m_success = new CImageDiskSuccessDlg(this);
    // Each slot must be filled, because ShowPageIndex goes through all seven without a null test.
    m_pages[kMode] = m_mode;
    m_pages[kSummary] = m_summary;
    m_pages[kStandard] = m_standard;
    m_pages[kAdvanced] = m_advancedPage;
    m_pages[kRegion] = m_region;
    m_pages[kCopy] = m_run;
    m_pages[kSuccess] = m_success;
    m_region->SetTotalSectors(m_totalSectors);
    m_mode->SetCaption(caption);

    m_back = MakeToolButton(this, 1001, QSize(90, 30), QStringLiteral("Back"), QStringLiteral("go-previous"));
    m_next = MakeToolButton(this, 1002, QSize(90, 30), QStringLiteral("Next"), QStringLiteral("go-next"));
    m_cancel = MakeToolButton(this, 1000, QSize(90, 30), QStringLiteral("Cancel"), QStringLiteral("dialog-cancel"));
    m_back->move(300, 248);
    m_next->move(396, 248);
    m_cancel->move(500, 248);
    connect(m_next, &QAbstractButton::clicked, this, &CImageDiskMasterDlg::OnNext);
    connect(m_back, &QAbstractButton::clicked, this, &CImageDiskMasterDlg::OnBack);
    connect(m_cancel, &QAbstractButton::clicked, this, &CImageDiskMasterDlg::reject);
    // Only a note is taken here; StartCopy closes the wizard once CreateImage has returned.
    connect(m_run, &CImageDiskRunDlg::copyEnded, this, [this] { m_closeAfterCopy = true; });
    ShowPageIndex(kMode);
    m_back->setEnabled(false);
    m_header->SetTitle(QStringLiteral("Disk Copy Wizard"));
}

CImageDiskMasterDlg::~CImageDiskMasterDlg() = default;

// Refuses an empty source before any page appears, so later code can count on at least one sector.
int CImageDiskMasterDlg::exec() {
    if (m_totalSectors == 0) {
        // The last sector of an empty source would be total - 1, past the end of everything.
        m_prompter->MessageBox(this, QStringLiteral("The selected device has no sectors to copy."),
                               PROMPT_OK | PROMPT_ICON_INFORMATION);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void CImageDiskMasterDlg::ShowPageIndex(int index) {
    m_current = index;
    for (int i = 0; i < 7; ++i) m_pages[i]->setVisible(i == index);
}

// The settings live on the advanced page and are read whichever way the wizard goes.
void CImageDiskMasterDlg::ReadSettings() {
    m_advancedPage->GetCompression(&m_method, &m_level);
    m_sliceSize = m_advancedPage->GetSliceSize();
}

// Call it after m_level has its final value, because the level is copied into the job that the
// summary shows.
void CImageDiskMasterDlg::ReadRegion() {
    m_region->ReadRegion(&m_job.firstSector, &m_job.lastSector);
    m_job.totalSectors = m_totalSectors;
    m_job.compressionLevel = m_level;
}

// The summary can be reached from the standard page or from the region page, so it is told which
// one, for Back to return there.
void CImageDiskMasterDlg::EnterSummary(int from) {
    m_header->SetTitle(QStringLiteral("Disk Image Summary"));
    m_summary->SetEnteredFrom(from);
    m_summary->ShowSummary(m_job);
    ShowPageIndex(kSummary);
}

// Tests a destination in a fixed order: refusal, free space, the replace question, then the write
// test. The path goes into the job first, even if it is then turned down; the free space found is
// kept for the progress page.
bool CImageDiskMasterDlg::CheckDestination(const std::string& path, const QString& confirmed) {
    m_job.imagePath = path;
    // Refused before anything is written there: even the write test would land on the source.
    const std::string refused = m_footprint.RefuseImagePath(path);
    if (!refused.empty()) {
        m_prompter->MessageBox(this, QString::fromStdString(refused), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return false;
    }
    m_destinationFree = ImageFolderFreeMB(path);
    struct stat st;
    // Asks only when the name itself is a regular file and the save dialog has not already asked
    // about this very path. No is the default answer.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && QString::fromStdString(path) != confirmed) {
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(path));
        if (m_prompter->MessageBox(this, question, PROMPT_YESNO | PROMPT_ICON_QUESTION | PROMPT_DEFAULT_BUTTON2) !=
            PROMPT_ANSWER_YES)
            return false;
    }
    // Comes after the question because it writes at the path, which the user may have just
    // declined to replace.
    const bool written = TestImageWriteFile(path);
    if (m_destinationFree != 0 && written) return true;
    m_prompter->MessageBox(this, QString::fromLatin1(kCheckPathText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    return false;
}

// Moves on from the current page, or stays there when a check fails or the user declines.
void CImageDiskMasterDlg::OnNext() {
    if (m_copying) return;
    m_back->setEnabled(true);
    switch (m_current) {
        case kMode:
            ShowPageIndex(m_mode->AdvancedBox()->isChecked() ? kAdvanced : kStandard);
            m_header->SetTitle(QStringLiteral("Disk Image Destination File"));
            break;
        case kStandard:
            ReadSettings();
            // The standard way fixes method 2 and level 5 over what was just read; only the slice
            // size is kept from ReadSettings. This must come before ReadRegion, which copies the
            // level.
            m_method = 2;
            m_level = 5;
            ReadRegion();
            if (CheckDestination(m_standard->Path()->GetImagePath(), m_standard->Path()->Confirmed())) EnterSummary(kStandard);
            break;
        case kAdvanced:
            // Only the destination is checked here. Compression and slice size are read on leaving
            // the region page.
            if (CheckDestination(m_advancedPage->Path()->GetImagePath(), m_advancedPage->Path()->Confirmed())) {
                ShowPageIndex(kRegion);
                m_header->SetTitle(QStringLiteral("Source Disk Region"));
            }
            break;
        case kRegion:
            ReadSettings();
            ReadRegion();
            EnterSummary(kRegion);
            break;
        case kSummary:
            StartCopy();
            break;
        case kSuccess:
            if (m_success->OpenBox()->isChecked()) m_openInDeviceList = 1;
            // Calls the base class directly, since the wizard's own reject would ask whether to
            // cancel. The dialog result is therefore Rejected even after success, and the wish to
            // open the image is carried by m_openInDeviceList.
            QDialog::reject();
            break;
        default:
            break;
    }
}

// There is no way back once the copy page has been reached, nor from the first page. The title is
// set again to fit the page returned to.
void CImageDiskMasterDlg::OnBack() {
    if (m_copying || m_current == kCopy || m_current == kSuccess || m_current == kMode) return;
    const int prev = m_pages[m_current]->GetPrevPageIndex();
    ShowPageIndex(prev);
    if (prev == kMode) {
        m_header->SetTitle(QStringLiteral("Disk Copy Wizard"));
        m_back->setEnabled(false);
    } else if (prev == kStandard || prev == kAdvanced) {
        m_header->SetTitle(QStringLiteral("Disk Image Destination File"));
    } else if (prev == kRegion) {
        m_header->SetTitle(QStringLiteral("Source Disk Region"));
    }
}

// Compares the worst case, with no gain from compression, with the format's slice limit. Without
// compression too many slices is certain and the copy is refused; with it the user may try, with
// No as the default.
bool CImageDiskMasterDlg::SliceLimitAllows() {
    const u64 needed = UncompressedSliceCount(m_job.lastSector - m_job.firstSector + 1, m_sliceSize);
    if (needed <= kImageMaxSlices) return true;
    const QString text = QStringLiteral("This region needs %1 slice files of the chosen size, but a Disk Image holds at most %2.")
                             .arg(needed)
                             .arg(kImageMaxSlices);
    if (m_method == 0) {
        m_prompter->MessageBox(this, text + QStringLiteral("\nPlease choose larger slices or a smaller region."),
                               PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return false;
    }
    return m_prompter->MessageBox(this,
                                  text + QStringLiteral("\nCompression may make it fit; if not, the copy stops at the last "
                                                        "slice.\nDo you want to go on?"),
                                  PROMPT_YESNO | PROMPT_ICON_QUESTION | PROMPT_DEFAULT_BUTTON2) == PROMPT_ANSWER_YES;
}

// Hands the whole job to the run page's controller, then writes; everything must be set before
// WriteImage. The sector count is last - first + 1, and false comes back for a path the controller
// turns down as well as for a failed write.
bool CImageDiskMasterDlg::CreateImage() {
    CCompressController* c = m_run->Controller();
    c->SetSource(m_source, m_job.sourceCaption.c_str(), m_job.firstSector, m_job.lastSector - m_job.firstSector + 1,
                 m_heads);
    c->SetCompressionMethod(m_method > 3 ? 0 : static_cast<u32>(m_method));
    // A level of -1, meaning no compression, would become a huge unsigned number.
    c->SetCompressionLevel(static_cast<u32>(m_level < 0 ? 0 : m_level));
    c->SetSliceSize(m_sliceSize);
    if (!c->SetImagePath(m_job.imagePath.c_str())) return false;
    return c->WriteImage(m_run) == 1;
}

// Runs the whole copy and returns only when it has ended, then closes the wizard, shows the
// success page or reports failure.
void CImageDiskMasterDlg::StartCopy() {
    if (m_copying) return;
    // Asked before any state changes, so a refusal leaves the summary page usable.
    if (!SliceLimitAllows()) return;
    m_copying = true;
    m_closeAfterCopy = false;
    ShowPageIndex(kCopy);
    m_next->setEnabled(false);
    m_back->setEnabled(false);
    m_header->SetTitle(QStringLiteral("Disk Copy Progress"));
    m_run->ResetForCopy();
    m_run->SetCurrentFile(m_job.imagePath);
    m_run->GetFolderFreeMB(m_job.imagePath);
    m_run->SetFreeSpace(m_destinationFree);
    // The region's size in MB, at 2,048 sectors each: 1,000,000 sectors give 488.
    m_run->SetWatch((m_job.lastSector - m_job.firstSector + 1) / 2048);
    bool ok = false;
    if (!m_run->IsCancelled()) {
        ok = CreateImage();
    }
    // Cleared before any close below, so a later reject takes its ordinary branch and does not
    // pause a copy that is over.
    m_copying = false;
    m_cancel->setEnabled(true);
    // A cancelled copy, or one the run page ended itself, closes without the success page or a
    // failure message.
    if (m_closeAfterCopy || m_run->PageEndedCopy() || m_run->IsCancelled()) {
        QDialog::reject();
        return;
    }
    if (ok) {
        m_success->SetImagePath(m_job.imagePath);
        m_next->setEnabled(true);
        ShowPageIndex(kSuccess);
        m_header->SetTitle(QStringLiteral("Disk Copy Wizard"));
    } else {
        // The copy page stays up with Next and Back disabled, which leaves Cancel as the way out.
        m_prompter->MessageBox(this, QStringLiteral("Fail!"), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    }
}

// Cancel always asks first. During a copy the writer is paused while the question is open, and a
// No lets it go on.
void CImageDiskMasterDlg::reject() {
    if (m_current == kCopy && m_copying) {
        m_run->SetPaused(true);
        if (m_prompter->MessageBox(this, QString::fromLatin1(kCancelText), kPromptOkCancel | PROMPT_ICON_QUESTION) ==
            PROMPT_ANSWER_OK) {
            // The writer stops before its next block; the wizard closes once it has returned.
            m_run->SetCancel();
        } else {
            m_run->SetPaused(false);
        }
        // The wizard must not close here: StartCopy is still waiting for the writer further down
        // the call stack and does the closing itself.
        return;
    }
    if (m_prompter->MessageBox(this, QString::fromLatin1(kCancelText), kPromptOkCancel | PROMPT_ICON_QUESTION) ==
        PROMPT_ANSWER_OK)
        QDialog::reject();
}

void CImageDiskMasterDlg::closeEvent(QCloseEvent* event) {
    // The event is never accepted; whether the window closes is left to reject and its question.
    // On the copy and success pages the window's close button does nothing.
    event->ignore();
    if (m_current == kCopy || m_current == kSuccess) return;
    reject();
}

void CImageDiskMasterDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F1:
            ShowHelpTopic(kHelpTopicImage);
            return;
        case Qt::Key_Escape:
            // Escape is passed on from the summary and copy pages only and is swallowed on the
            // others.
            if (m_current != kSummary && m_current != kCopy) return;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses the focused button, as Space does.
            if (auto* b = qobject_cast<QAbstractButton*>(focusWidget())) b->click();
            // Returning here keeps Enter from the base class, so with the focus on an edit it does
            // nothing instead of pressing a default button.
            return;
        default:
            break;
    }
    CInterfaceDialog::keyPressEvent(event);
}
