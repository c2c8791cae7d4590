// The update check's answer box, rendered offscreen into build/screens/update-box.png (or the
// folder SV_SCREENS_DIR names) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <cstdlib>

#include "app/UpdateCheck.h"

namespace {

// Shows the box that reports a newer version, checks its title and its three buttons, and saves a
// grab of it. No update check is run, as the kind and the text are passed in directly.
QString UpdateScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

TEST(UpdateScreens, TheAnswerBox) {
    CUpdateBox box(nullptr, UpdateBoxKind::kNewer,
                   QStringLiteral("The new version is released! Would you like to get the details?"), {});
    box.adjustSize();
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("SV"));
    // The button box returns null for a standard button it does not have, so these three checks
    // prove that Yes, No and Help are offered.
    ASSERT_NE(box.Buttons()->button(QDialogButtonBox::Yes), nullptr);
    ASSERT_NE(box.Buttons()->button(QDialogButtonBox::No), nullptr);
    ASSERT_NE(box.Buttons()->button(QDialogButtonBox::Help), nullptr);
    const QPixmap screen = box.grab();
    ASSERT_FALSE(screen.isNull());
    // Only a lower bound, since the width after adjustSize depends on the font in use.
    EXPECT_GT(screen.width(), 200);
    EXPECT_TRUE(screen.save(UpdateScreensFolder() + QStringLiteral("/update-box.png"), "PNG"));
}

}  // namespace
