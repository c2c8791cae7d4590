/*
 * Checks the advanced settings dialog against the scan options shared by the whole process. A test
 * opens the dialog, changes its widgets or presses its buttons, closes it and reads the options
 * back: accepting writes the widgets to the options, rejecting writes nothing. The constructor's
 * argument picks the form, 1 for the device form and 0 for the scan pages, where the raw-only box
 * and the type tree are disabled. Since the options outlive each dialog, the fixture resets them
 * around every test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "filesystems/ScanOptions.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/tools/AdvanceSettingMasterDlg.h"

namespace {

// Each test starts from the built-in options and leaves them so.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        ScanOptions& o = GetScanOptions();
        InitScanOptionDefaults(&o);
        // The raw options are replaced as a whole, which also restores the type list and the
        // maximum size.
        o.m_raw = RawScanOptions();
    }
};

// The names serve twice: Check() finds the dialog's box by them and Field() reads the stored
// option.
const char* const kFlagFields[] = {"m_bUseBootRecords",  "m_bUsePartitionTables", "m_bExtensiveVolumesSearch",
                                   "m_bCheckDateField",  "m_bCheckTimeField",     "m_bFatHiddenOption",
                                   "m_bUseFirstFatCopy", "m_bUseSecondFatCopy",   "m_bUseNtfsFilesForVolumeSize",
                                   "m_bUseMftFile",      "m_bShowMftFilesOnly",   "m_bRecoverRawFiles",
                                   "m_bRawFilesOnly"};

// A name without a branch of its own ends at the last line and reads m_bRawFilesOnly, so a new
// entry in kFlagFields needs a branch here too.
u32 Field(const ScanOptions& o, const std::string& f) {
    if (f == "m_bUseBootRecords") return o.m_bUseBootRecords;
    if (f == "m_bUsePartitionTables") return o.m_bUsePartitionTables;
    if (f == "m_bExtensiveVolumesSearch") return o.m_bExtensiveVolumesSearch;
    if (f == "m_bCheckDateField") return o.m_bCheckDateField;
    if (f == "m_bCheckTimeField") return o.m_bCheckTimeField;
    if (f == "m_bFatHiddenOption") return o.m_bFatHiddenOption;
    if (f == "m_bUseFirstFatCopy") return o.m_bUseFirstFatCopy;
    if (f == "m_bUseSecondFatCopy") return o.m_bUseSecondFatCopy;
    if (f == "m_bUseNtfsFilesForVolumeSize") return o.m_bUseNtfsFilesForVolumeSize;
    if (f == "m_bUseMftFile") return o.m_bUseMftFile;
    if (f == "m_bShowMftFilesOnly") return o.m_bShowMftFilesOnly;
    if (f == "m_bRecoverRawFiles") return o.m_raw.m_bRecoverRawFiles;
    return o.m_raw.m_bRawFilesOnly;
}

}  // namespace

TEST_F(SettingsTest, DefaultThenOkStoresTheDefaultsAndCancelStoresNothing) {
    // Everything cleared and stored first, so Default has something to undo.
    {
        CAdvanceSettingMasterDlg dialog(1);
        for (const char* f : kFlagFields) dialog.Check(f)->setChecked(false);
        dialog.accept();
    }
    // Shows that accepting stored the cleared boxes, and gives the steps below a known start of
    // all zeros.
    for (const char* f : kFlagFields) EXPECT_EQ(Field(GetScanOptions(), f), 0u) << f;

    // Default, then Cancel: nothing changes.
    {
        CAdvanceSettingMasterDlg dialog(1);
        // Default changes only the widgets; the options stay at zero because the dialog is then
        // rejected.
        QTest::mouseClick(dialog.DefaultButton(), Qt::LeftButton);
        dialog.reject();
    }
    for (const char* f : kFlagFields) EXPECT_EQ(Field(GetScanOptions(), f), 0u) << f;

    // Default, then OK: the Default column, "$MFT only" ticked although it starts at 0.
    {
        CAdvanceSettingMasterDlg dialog(1);
        QTest::mouseClick(dialog.DefaultButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    }
    // The options were all zero before, so each 1 here must have come from the Default button and
    // been stored by OK.
    const struct {
        const char* field;
        u32 value;
    } expected[] = {{"m_bUseBootRecords", 1},  {"m_bUsePartitionTables", 0}, {"m_bExtensiveVolumesSearch", 0},
                    {"m_bCheckDateField", 1},  {"m_bCheckTimeField", 1},     {"m_bFatHiddenOption", 1},
                    {"m_bUseFirstFatCopy", 1}, {"m_bUseSecondFatCopy", 1},   {"m_bUseNtfsFilesForVolumeSize", 1},
                    {"m_bUseMftFile", 1},      {"m_bShowMftFilesOnly", 1},   {"m_bRecoverRawFiles", 1},
                    {"m_bRawFilesOnly", 0}};
    for (const auto& e : expected) EXPECT_EQ(Field(GetScanOptions(), e.field), e.value) << e.field;
    EXPECT_EQ(GetScanOptions().m_raw.m_u64MaxRawFileSize, 50000000u);
}

TEST_F(SettingsTest, CancelLeavesTheTypeListAndSizeAlone) {
    // A copy, taken before the dialog exists, to compare with after Cancel.
    const std::vector<i32> before = GetScanOptions().m_raw.m_vecRawTypeIds;
    CAdvanceSettingMasterDlg dialog(1);
    dialog.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
    // Unchecking a group takes its types along, so the two groups together empty the whole tree.
    for (int g = 0; g < 2; ++g) dialog.TypeTree()->Group(g)->setCheckState(0, Qt::Unchecked);
    dialog.SizeEdit()->clear();
    QTest::keyClicks(dialog.SizeEdit(), "77");
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(GetScanOptions().m_raw.m_vecRawTypeIds, before);
    EXPECT_EQ(GetScanOptions().m_raw.m_u64MaxRawFileSize, 50000000u);
}

TEST_F(SettingsTest, TheSizeEditCorrectsWhatIsTyped) {
    // Letters are dropped, a negative number becomes 0, and a number too large is capped at
    // 2147483647, the highest signed 32-bit value.
    const struct {
        const char* typed;
        const char* shown;
        u64 stored;
    } cases[] = {{"12ab", "12", 12}, {"-5", "0", 0}, {"9999999999", "2147483647", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CAdvanceSettingMasterDlg dialog(1);
        dialog.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
        dialog.show();
        // The text arrives whole, as a paste gives it.
        dialog.SizeEdit()->selectAll();
        dialog.SizeEdit()->insert(QString::fromLatin1(c.typed));
        // The text is already corrected while the dialog is open, before anything is stored.
        EXPECT_EQ(dialog.SizeEdit()->text().toStdString(), c.shown);
        dialog.accept();
        EXPECT_EQ(GetScanOptions().m_raw.m_u64MaxRawFileSize, c.stored);
    }
}

TEST_F(SettingsTest, OnlyTheMaxTypeStoresItAndTheCompoundFileAnalyser) {
    CAdvanceSettingMasterDlg dialog(1);
    CRawFileTypeTreeCtrl* tree = dialog.TypeTree();
    // Starts from an empty tree, so the stored list can come only from the one type ticked next.
    for (int g = 0; g < 2; ++g) tree->Group(g)->setCheckState(0, Qt::Unchecked);
    tree->TypeItem(35)->setCheckState(0, Qt::Checked);
    // One ticked type among several leaves its group half checked.
    EXPECT_EQ(tree->Group(0)->checkState(0), Qt::PartiallyChecked);
    dialog.accept();
    // 44 was never ticked here; it is added when 35 is stored.
    EXPECT_EQ(GetScanOptions().m_raw.m_vecRawTypeIds, (std::vector<i32>{35, 44}));
}

TEST_F(SettingsTest, TheScanPagesFormOffersNoRawOnlyAndNoTree) {
    // Switched on beforehand, so the 0 expected after accepting shows that the scan pages' form
    // actively clears it.
    GetScanOptions().m_raw.m_bRawFilesOnly = 1;
    CAdvanceSettingMasterDlg dialog(0);
    EXPECT_FALSE(dialog.Check("m_bRawFilesOnly")->isEnabled());
    EXPECT_FALSE(dialog.TypeTree()->isEnabled());
    const std::vector<i32> before = GetScanOptions().m_raw.m_vecRawTypeIds;
    // The tree is disabled for the user but can still be changed from code. Emptying it first
    // makes any type re-checked by Default visible.
    for (int g = 0; g < 2; ++g) dialog.TypeTree()->Group(g)->setCheckState(0, Qt::Unchecked);
    dialog.OnDefault();
    EXPECT_EQ(dialog.TypeTree()->CheckedIds().size(), 0u) << "Default re-checks no types on the scan pages";
    dialog.accept();
    EXPECT_EQ(GetScanOptions().m_raw.m_bRawFilesOnly, 0u);

    // Clearing "Recover RAW files:" on the device form disables its dependants and clears RAW only.
    CAdvanceSettingMasterDlg device(1);
    device.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
    device.show();
    // Ticked first, so that its clearing by the click below can be seen.
    device.Check("m_bRawFilesOnly")->setChecked(true);
    // The box is ticked at this point, so one click clears it.
    QTest::mouseClick(device.Check("m_bRecoverRawFiles"), Qt::LeftButton);
    EXPECT_FALSE(device.Check("m_bRecoverRawFiles")->isChecked());
    EXPECT_FALSE(device.Check("m_bRawFilesOnly")->isChecked());
    EXPECT_FALSE(device.Check("m_bRawFilesOnly")->isEnabled());
    EXPECT_FALSE(device.SizeEdit()->isEnabled());
    EXPECT_FALSE(device.TypeTree()->isEnabled());
}

TEST_F(SettingsTest, AGroupFollowsItsTypesAndAClickOnItsBoxChecksThemAll) {
    CAdvanceSettingMasterDlg dialog(1);
    dialog.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
    dialog.show();
    CRawFileTypeTreeCtrl* tree = dialog.TypeTree();
    QTreeWidgetItem* graphics = tree->Group(0);
    graphics->setCheckState(0, Qt::Checked);
    // Changing a single type updates the group above it, from checked to partially checked.
    tree->TypeItem(9)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(graphics->checkState(0), Qt::PartiallyChecked);
    // The box of the group's row, where the item view draws it.
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualItemRect(graphics);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // The style is asked for the box's place, so the click lands on it whatever style the platform
    // uses. The option needs the row's rectangle and the check indicator feature for that.
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    // Item views take mouse events on their viewport, and visualItemRect uses the same
    // coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    // A click on a half-checked group checks it fully rather than clearing it.
    EXPECT_EQ(graphics->checkState(0), Qt::Checked);
    for (int c = 0; c < graphics->childCount(); ++c) EXPECT_EQ(graphics->child(c)->checkState(0), Qt::Checked) << c;
}
