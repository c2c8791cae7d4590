/*
 * Shows the tool dialogs modally over the active window and turns their outcome into return
 * values. For the two wizards the result of exec() is ignored and a flag on the wizard is read
 * instead. Output parameters are written only on success.
 */
#include "ui/tools/QtToolDialogs.h"

#include <QApplication>

#include "ui/tools/AdvanceSettingMasterDlg.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/tools/OpenDiskImageMasterDlg.h"
#include "ui/tools/ToolPrompter.h"

int QtToolDialogs::ShowAdvancedSettings(int form) {
    CAdvanceSettingMasterDlg dialog(form, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? PROMPT_ANSWER_OK : 2;
}

bool QtToolDialogs::ChooseRawImageFile(std::string* path) {
    IToolPrompter& prompter = m_prompter != nullptr ? *m_prompter : DefaultToolPrompter();
    const QString chosen = prompter.OpenFileName(QApplication::activeWindow(),
                                                 QStringLiteral("ImageFile(*.vlv);;Raw Image File(*.*)"), QString());
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

bool QtToolDialogs::RunDiskImageWizard(IStorageDevice* source, const std::string& caption, u32 heads,
                                       CreatedDiskImage* created) {
    CImageDiskMasterDlg wizard(source, caption, heads, m_prompter, QApplication::activeWindow());
    wizard.exec();
    if (wizard.OpenInDeviceList() != 1) return false;
    created->indexPath = wizard.Job().imagePath;
    created->firstSector = wizard.Job().firstSector;
    // lastSector is inclusive and endSector exclusive: a job over sectors 0 to 99 gives endSector
    // 100.
    created->endSector = wizard.Job().lastSector + 1;
    return true;
}

bool QtToolDialogs::RunOpenImageWizard(std::string* indexPath) {
    COpenDiskImageMasterDlg wizard(m_prompter, QApplication::activeWindow());
    wizard.exec();
    // This wizard closes through reject on success too, so only Opened() tells the outcomes apart.
    if (wizard.Opened() != 1) return false;
    *indexPath = wizard.IndexPath();
    return true;
}
