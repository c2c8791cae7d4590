// The window program's tool dialogs as the controllers call them: each opens modally, and what
// the controller reads afterwards comes from the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/tools/ScriptedToolPrompter.h"
#include "ui/tools/AdvanceSettingMasterDlg.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/tools/OpenDiskImageMasterDlg.h"
#include "ui/tools/QtToolDialogs.h"

namespace {

// Runs step on the modal dialog of type T once it is open.
template <class T>
void WhenOpen(std::function<void(T*)> step) {
    // A zero-delay timer fires only once an event loop runs, here the nested loop of the modal
    // dialog, so WhenOpen has to come before the call that blocks. The lambda copies step because
    // the parameter is gone by then; what step captures by reference still lives in the test's
    // blocked frame.
    QTimer::singleShot(0, [step] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        step(dialog);
    });
}

}  // namespace

TEST(QtToolDialogs, SettingsOpenInTheFormAsked) {
    ScriptedToolPrompter prompter;
    QtToolDialogs tools(&prompter);
    for (int form : {1, 0}) {
        SCOPED_TRACE(form);
        bool seen = false;
        WhenOpen<CAdvanceSettingMasterDlg>([&](CAdvanceSettingMasterDlg* d) {
            seen = true;
            // The box can be ticked in form 1 only; form 0 shows it disabled.
            EXPECT_EQ(d->Check("m_bRawFilesOnly")->isEnabled(), form == 1);
            d->reject();
        });
        EXPECT_NE(tools.ShowAdvancedSettings(form), PROMPT_ANSWER_OK);
        // Without this flag, a call that returned without opening the dialog would pass the answer
        // check above.
        EXPECT_TRUE(seen);
    }
}

TEST(QtToolDialogs, TheImageWizardAnswersThePathAndRangeItMade) {
    ScratchFolder folder;
    // 3000 sectors of 512 bytes, so the range expected below is 0 to 3000, with endSector one past
    // the last sector.
    WriteWholeFile(folder.File("src.img"), std::vector<u8>(3000 * 512, 7));
    CImageFileDevice device(folder.File("src.img").c_str());
    ScriptedToolPrompter prompter;
    QtToolDialogs tools(&prompter);
    const std::string index = folder.File("made.vmk");
    WhenOpen<CImageDiskMasterDlg>([&](CImageDiskMasterDlg* w) {
        w->OnNext();
        w->StandardPage()->Path()->Edit()->setText(QString::fromStdString(index));
        w->OnNext();
        w->OnNext();  // the copy
        // The copy has finished by the time OnNext returns, so the page can be checked at once
        // without waiting.
        ASSERT_EQ(w->CurrentPage(), CImageDiskMasterDlg::kSuccess);
        w->OnNext();
    });
    CreatedDiskImage created;
    ASSERT_TRUE(tools.RunDiskImageWizard(&device, "src", 255, &created));
    EXPECT_EQ(created.indexPath, index);
    EXPECT_EQ(created.firstSector, 0u);
    EXPECT_EQ(created.endSector, 3000u);
    // Reading the image back through its index shows that the slices exist on disk, not just that
    // a path was answered.
    CImageFileDeviceWithDecompress image(index.c_str());
    EXPECT_TRUE(image.CheckSliceFiles());

    // Unticking "Open this Disk Image in device list" lists nothing.
    WhenOpen<CImageDiskMasterDlg>([&](CImageDiskMasterDlg* w) {
        w->OnNext();
        // A second name leaves made.vmk as it was for the open-image wizard further down.
        w->StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("other.vmk")));
        w->OnNext();
        w->OnNext();
        w->SuccessPage()->OpenBox()->setChecked(false);
        w->OnNext();
    });
    // This image is made as well, but the false answer tells the controller not to list it.
    EXPECT_FALSE(tools.RunDiskImageWizard(&device, "src", 255, &created));

    // The open-image wizard answers the index path once finished.
    std::string opened;
    WhenOpen<COpenDiskImageMasterDlg>([&](COpenDiskImageMasterDlg* w) {
        w->OnNext();
        w->PathEdit()->setText(QString::fromStdString(index));
        w->OnNext();
        w->OnNext();
    });
    ASSERT_TRUE(tools.RunOpenImageWizard(&opened));
    EXPECT_EQ(opened, index);
}

TEST(QtToolDialogs, TheRawImageChoiceGoesThroughThePrompter) {
    ScriptedToolPrompter prompter;
    QtToolDialogs tools(&prompter);
    std::string path;
    // openNames is still empty, so the prompter hands back an empty name, which counts as a
    // cancelled dialog.
    EXPECT_FALSE(tools.ChooseRawImageFile(&path));
    prompter.openNames = {QStringLiteral("/images/card.img")};
    ASSERT_TRUE(tools.ChooseRawImageFile(&path));
    EXPECT_EQ(path, "/images/card.img");
}
