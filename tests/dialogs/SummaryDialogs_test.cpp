// The result page's summary panel and the about box as real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/dialogs/SummaryDialogs.h"
#include "resources/Pictures.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/HyperLink.h"

namespace {

// Stands in for the desktop: it keeps the URLs and reports success, so no file manager starts
// during the test.
class RecordingOpener : public IUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    bool ShowItems(const QList<QUrl>& files) override {
        for (const QUrl& f : files) shown.push_back(f);
        return true;
    }
    std::vector<QUrl> opened, shown;
};

}  // namespace

TEST(FileSaveDlg, CutsTheShownDestinationAndLinksTheWholeFolder) {
    // The limit is 40 characters, not bytes. Forty are shown whole; 41 are cut to 40 plus the
    // dots. In the last case the two-byte character is the 40th, so 41 bytes are kept and it is
    // not split.
    const struct {
        std::string destination;
        std::string shown;
    } cases[] = {
        {std::string(40, 'd'), std::string(40, 'd')},
        {"/" + std::string(40, 'd'), "/" + std::string(39, 'd') + ". . ."},
        {std::string(39, 'd') + "\xC3\xA9" + "x", std::string(39, 'd') + "\xC3\xA9" + ". . ."},
    };
    for (const auto& c : cases) {
        CFileSaveDlg panel;
        panel.SetDestination(c.destination, {c.destination + "/FAT32"});
        EXPECT_EQ(panel.Link()->text().toStdString(), c.shown);
        EXPECT_EQ(panel.Link()->URL().toStdString(), c.destination);
    }
    CFileSaveDlg panel;
    // One panel takes all three pairs, so a call must replace the headline before it. The pair 3
    // of 5 comes last because the counts line checked after the loop shows what it left.
    const struct {
        int recovered, toRecover;
        const char* headline;
    } counts[] = {
        {0, 5, "Files are recovered unsuccessfully."},
        {5, 5, "All files are recovered successfully."},
        {3, 5, "Some files are recovered successfully."},
    };
    for (const auto& c : counts) {
        panel.SetCounts(c.recovered, c.toRecover);
        EXPECT_EQ(panel.Headline()->text(), c.headline);
    }
    EXPECT_EQ(panel.Counts()->text(), "Files need to recover: 5, total recovered files: 3.");
}

// A click on the destination opens its folder with the written folders selected.
TEST(FileSaveDlg, TheLinkOpensTheDestinationFolder) {
    ScratchFolder out("svsummary.");
    const std::string written = out.File("FAT32");
    std::filesystem::create_directories(written);
    CFileSaveDlg panel;
    RecordingOpener opener;
    panel.Link()->SetOpener(&opener);
    // A message from the link would mean the opening failed, so it fails the test.
    panel.Link()->SetMessageOutlet([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    panel.SetDestination(out.Path(), {written});
    panel.Link()->Activate();
    // Opening the folder and showing its items are both accepted, but there must be exactly one
    // URL in all; the next line then picks whichever list has it.
    ASSERT_EQ(opener.opened.size() + opener.shown.size(), 1u);
    const QUrl target = opener.shown.empty() ? opener.opened[0] : opener.shown[0];
    EXPECT_TRUE(target.isLocalFile());
    // A prefix is enough, since the target may be the folder itself or the written folder inside
    // it.
    EXPECT_TRUE(target.toLocalFile().startsWith(QString::fromStdString(out.Path())));
}

TEST(AboutVantorDlg, TextsLinkAndOk) {
    CAboutVantorDlg about;
    EXPECT_EQ(about.windowTitle(), "About Tarvel Sarvito");
    // Widgets are found by object name, which here is the control's number as text.
    auto* product = about.findChild<QLabel*>(QStringLiteral("1176"));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->text(), "Tarvel Sarvito 2.1.1 ");
    EXPECT_TRUE(product->font().bold());
    EXPECT_EQ(about.Link()->URL(), QString::fromLatin1(kProductWebAddress));
    EXPECT_TRUE(about.Link()->URL().startsWith(QStringLiteral("https://")));
    // The picture static shows picture 400 at its own size.
    auto* picture = about.findChild<QLabel*>(QStringLiteral("1220"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().size(), PictureSize(CAboutVantorDlg::kPicture));
    // Compared as images because QPixmap has no equality of its own; this checks the pixels, not
    // just the size.
    EXPECT_EQ(picture->pixmap().toImage(), LoadPicture(400).toImage());
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    // Queued before exec, which blocks: the click is delivered once the dialog's own event loop
    // runs, and it ends that loop.
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}
