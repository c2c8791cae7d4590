// The screens program: renders every control in each of its states, the dialogs, the waiting
// box, the legend, the menu and the pictures offscreen into build/screens/NAME.png (or the folder
// SV_SCREENS_DIR names), for a person to look at. It asserts only each screen's size; the
// behaviour is tested in tests/ui/controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "resources/Strings.h"
#include "ui/controls/AttributesStates.h"
#include "ui/controls/BitmapDrawing.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/EditPlus.h"
#include "ui/controls/ExSplitterWnd.h"
#include "ui/controls/ExtendHeaderCtrl.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/PublicPorgress.h"
#include "ui/controls/SearchSuperDlg.h"
#include "ui/controls/WaitingDlg.h"
#include "ui/controls/XPMenu.h"

namespace {

QString ScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    // The test program lives in build/tests; the screens go beside it in build/screens.
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

void Save(const QPixmap& screen, const QString& name, QSize expected) {
    SCOPED_TRACE(name.toStdString());
    // A fatal failure here leaves only Save, not the calling test, so the remaining screens are
    // still rendered. The trace adds the screen's name to the messages.
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), expected);
    EXPECT_TRUE(screen.save(ScreensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG"));
}

// A widget need not be on screen for this, since grab renders it directly; several callers pass
// widgets they never show.
void Save(QWidget& widget, const QString& name, QSize expected) { Save(widget.grab(), name, expected); }

// A pixmap with the ground of the program's dialogs, for pictures with transparent parts.
QPixmap OnGround(const QPixmap& picture, int scale = 1) {
    QPixmap out(picture.size() * scale);
    // Filled before painting, because a new pixmap starts with undefined content that would show
    // through the transparent parts.
    out.fill(ColorFromColorref(0xFFF2DC));
    QPainter p(&out);
    // Stretches the picture to the enlarged rectangle. The painter's smooth scaling is off by
    // default, so at a scale of 4 each pixel becomes a sharp 4 by 4 square.
    p.drawPixmap(QRect(QPoint(0, 0), picture.size() * scale), picture);
    return out;
}

TEST(Screens, ButtonsInEveryState) {
    struct Set {
        const char* name;
        // Picture ids in the order the button's constructor takes them. They are spelled out
        // because they do not always ascend: "bestfit" runs 431, 432, 430, 429.
        int normal, hover, pressed, disabled;
    } sets[] = {
        {"find", 180, 181, 182, 183},   {"search", 184, 185, 186, 187}, {"preview", 188, 189, 190, 191},
        {"view", 192, 193, 194, 195},   {"select", 196, 197, 198, 199}, {"deselect", 200, 201, 202, 203},
        {"state", 204, 205, 206, 207},  {"bestfit", 431, 432, 430, 429}, {"actualsize", 435, 436, 434, 433},
    };
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    for (const Set& s : sets) {
        for (int state = 0; state < 4; ++state) {
            // A new button for each state, so that hover or pressed does not carry over into the
            // next picture.
            CButtonPlus button(s.normal, s.hover, s.pressed, s.disabled);
            if (state == 1) {
                // A sent enter event takes the place of a pointer moving onto the button.
                QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
                QApplication::sendEvent(&button, &e);
            }
            if (state == 2) button.setDown(true);
            if (state == 3) button.setEnabled(false);
            // The normal picture's size is expected in all four states, so a hover or disabled
            // picture may not change the button's size. Names come out like button-find-hover.
            Save(button, QStringLiteral("button-%1-%2").arg(QLatin1String(s.name), QLatin1String(states[state])),
                 PictureSize(s.normal));
        }
    }
}

TEST(Screens, EditHyperlinkHeaderAndProgress) {
    // Serves as the ground around the edit, so the pictures show the control with its
    // surroundings.
    CSearchSuperDlg ground(0);
    ground.resize(240, 30);
    auto* edit = new CEditPlus(&ground);
    edit->setGeometry(5, 4, 230, 22);
    edit->setText(QStringLiteral("*.jpg;*.png"));
    ground.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
    Save(ground, QStringLiteral("edit-normal"), QSize(240, 30));
    // The same edit passes through its states in turn. Disabling comes last, because a disabled
    // widget cannot take the focus.
    edit->setFocus();
    edit->selectAll();
    Save(ground, QStringLiteral("edit-selected"), QSize(240, 30));
    edit->setEnabled(false);
    Save(ground, QStringLiteral("edit-disabled"), QSize(240, 30));
    ground.hide();

    const char* states[] = {"normal", "hover", "visited"};
    for (int state = 0; state < 3; ++state) {
        // Built anew in each round, so the visited link's look stays out of the other pictures.
        CSearchSuperDlg box(0);
        box.resize(260, 30);
        auto* link = new CHyperLink(false, &box);
        link->move(8, 7);
        link->setText(QStringLiteral("https://www.example.org/sv"));
        link->SetURL(QStringLiteral("https://www.example.org/sv"));
        if (state == 1) {
            QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(link, &e);
        }
        if (state == 2) {
            // Reports success without opening anything, so Activate can bring the link to its
            // visited state and no browser starts.
            class Accepting : public IUrlOpener {
            public:
                bool OpenUrl(const QUrl&) override { return true; }
                bool ShowItems(const QList<QUrl>&) override { return true; }
            } opener;
            link->SetOpener(&opener);
            link->Activate();
            // The opener lives only inside this block, so the link has to let go of it before the
            // block ends.
            link->SetOpener(nullptr);
        }
        Save(box, QStringLiteral("hyperlink-%1").arg(QLatin1String(states[state])), QSize(260, 30));
    }

    CExtendHeaderCtrl header;
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({QStringLiteral(" Device"), QStringLiteral(" Capacity"), QStringLiteral(" Information")});
    header.setModel(&model);
    // The three sections add up to 250 + 150 + 240 = 640, the full width of the header.
    header.resizeSection(0, 250);
    header.resizeSection(1, 150);
    header.resizeSection(2, 240);
    header.resize(640, header.sizeHint().height());
    Save(header, QStringLiteral("header"), QSize(640, header.sizeHint().height()));

    CSearchSuperDlg progressGround(0);
    progressGround.resize(300, 30);
    auto* progress = new CPublicPorgress(&progressGround);
    progress->setGeometry(10, 8, 280, 14);
    progress->setRange(0, 100);
    progress->setValue(45);
    Save(progressGround, QStringLiteral("progress"), QSize(300, 30));
}

TEST(Screens, MenuWithOneItemSelected) {
    CXPMenu menu;
    menu.addAction(QStringLiteral("Help"));
    QAction* about = menu.addAction(QStringLiteral("About"));
    menu.addAction(LoadString(291));
    // popup returns at once, whereas exec would hold the test until the menu was closed.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    Save(menu, QStringLiteral("menu"), menu.size());
    // Highlights the item without a pointer. The menu's own size is what Save expects, so the
    // fixed requirement in this test is the item height of 22.
    menu.setActiveAction(about);
    Save(menu, QStringLiteral("menu-selected"), menu.size());
    EXPECT_EQ(menu.actionGeometry(about).height(), 22);
    menu.close();
}

TEST(Screens, SplittersInColumnsAndRows) {
    struct Case {
        const char* name;
        int mode, fixedPane, size, min, max;
        u32 bar;
        QSize window;
    } cases[] = {
        {"splitter-columns", CExSplitterWnd::kColumns, 0, 200, 100, 400, 0xEFDBCE, QSize(600, 200)},
        {"splitter-rows", CExSplitterWnd::kRows, 1, 100, 100, 340, 0xF7EFEF, QSize(400, 300)},
    };
    for (const Case& c : cases) {
        CExSplitterWnd splitter;
        auto* first = new QLabel(QStringLiteral("fixed pane %1: %2 px").arg(c.fixedPane).arg(c.size));
        auto* second = new QLabel(QStringLiteral("other pane"));
        for (QLabel* pane : {first, second}) {
            // Without this the label would not paint its palette's window colour, and the white
            // that sets the panes off from the bar would be missing.
            pane->setAutoFillBackground(true);
            pane->setAlignment(Qt::AlignCenter);
            pane->setMinimumSize(0, 0);
            QPalette pal = pane->palette();
            pal.setColor(QPalette::Window, Qt::white);
            pane->setPalette(pal);
        }
        // The pane's index follows the order of addWidget. For "splitter-rows" the fixed pane is
        // 1, so the label describing it must be added second.
        if (c.fixedPane == 1) std::swap(first, second);
        splitter.addWidget(first);
        splitter.addWidget(second);
        // Names a pane by its index, so it comes after both panes have been added.
        splitter.Configure(c.mode, c.fixedPane, c.size, c.min, c.max);
        splitter.SetBarColor(c.bar);
        splitter.resize(c.window);
        splitter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
        Save(splitter, QString::fromLatin1(c.name), c.window);
    }
}

TEST(Screens, DialogsWaitingBoxAndLegend) {
    CSearchSuperDlg dialog;
    auto* label = new QLabel(QStringLiteral("A label on the dialog's ground"), &dialog);
    label->setGeometry(12, 12, 170, 16);
    auto* edit = new QLineEdit(QStringLiteral("an edit keeps its ground"), &dialog);
    edit->setGeometry(12, 36, 170, 22);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Nothing here resizes the dialog, so 279 by 154 is the size it takes by default.
    Save(dialog, QStringLiteral("dialog-default"), QSize(279, 154));
    dialog.hide();

    CWaitingDlg waiting;
    waiting.Create();
    Save(waiting, QStringLiteral("waiting"), QSize(309, 70));
    waiting.Destroy();

    CWaitingDlg many;
    // Set before Create, unlike the text size below. The box is expected to keep the 309 by 70 of
    // the one with the default text.
    many.m_text = QStringLiteral("Please wait a minute for there are too many files in the directory you selected.");
    many.Create();
    many.SetTextSize(QSize(250, 40));
    Save(many, QStringLiteral("waiting-folder"), QSize(309, 70));
    many.Destroy();

    CAttributesStates states;
    states.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&states));
    Save(states, QStringLiteral("states"), QSize(192, 198));
    states.hide();

    Save(LoadPicture(439), QStringLiteral("legend"), QSize(153, 158));
}

TEST(Screens, PicturesAndTheTitleBlock) {
    // The device pictures side by side at their size.
    const int devices[] = {211, 212, 213, 352, 353, 354, 358};
    // Seven pictures of 48 and six gaps of 8 make 384. With a step of 56 the last picture starts
    // at 336 and ends exactly at the edge.
    QPixmap row(48 * 7 + 8 * 6, 48);
    row.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is saved.
        QPainter p(&row);
        int x = 0;
        for (int id : devices) {
            p.drawPixmap(x, 0, LoadPicture(id));
            x += 56;
        }
    }
    Save(row, QStringLiteral("pictures-devices"), QSize(48 * 7 + 48, 48));
    // The strips, four times enlarged so that each pixel can be seen.
    struct Strip {
        int id;
        const char* name;
    } strips[] = {{357, "pictures-folders"}, {208, "pictures-checks"}, {314, "pictures-checks-thumbnail"},
                  {420, "pictures-arrows"},  {392, "pictures-deleted-overlay"}};
    for (const Strip& s : strips) Save(OnGround(LoadPicture(s.id), 4), QString::fromLatin1(s.name), PictureSize(s.id) * 4);

    QPixmap block(100, 120);
    block.fill(ColorFromColorref(0xF7EFEF));
    {
        QPainter p(&block);
        LayoutTitleBlock title;
        title.picture = LoadPicture(211);
        // 2 to the power of 34 sectors, which is 8 TiB at 512 bytes a sector, gives the caption a
        // large size to format.
        title.caption = QStringLiteral("Size: %1").arg(FormatSectorSize(1ull << 34));
        DrawLayoutTitleBlock(title, p);
    }
    Save(block, QStringLiteral("title-block"), QSize(100, 120));
}

}  // namespace
