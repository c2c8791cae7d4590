// The controls and dialog bases, driven offscreen through real widgets and real events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitterHandle>
#include <QStandardItemModel>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <unistd.h>

#include "resources/Strings.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/AttributesStates.h"
#include "ui/controls/BitmapDrawing.h"
#include "ui/controls/HelpTopics.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/EditPlus.h"
#include "ui/controls/ExSplitterWnd.h"
#include "ui/controls/ExtendHeaderCtrl.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/InterfaceDialog.h"
#include "ui/controls/SearchSuperDlg.h"
#include "ui/controls/WaitingDlg.h"
#include "ui/controls/XPMenu.h"

namespace {

// Shows a window away from the pointer, so that only the events a test sends reach its widgets.
void ShowAwayFromPointer(QWidget& window) {
    // The pointer is parked before the window appears. Shown first, a window could open under the
    // pointer and get a real enter event, which would upset the hover checks.
    QCursor::setPos(0, 0);
    window.move(400, 300);
    window.show();
}

// The event carries the same point three times, in the widget's, the window's and the screen's
// coordinates. sendEvent delivers it synchronously, so a test can check the result on its next
// line without running the event loop.
void Enter(QWidget* w) {
    QEnterEvent e(QPointF(3, 3), w->mapTo(w->window(), QPointF(3, 3)), w->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(w, &e);
}

// A leave event has no position, so a plain QEvent will do. Like Enter, it leaves the real pointer
// where it is.
void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// ---- CButtonPlus

TEST(ButtonPlus, ExactlyOnePictureByStateAndWhatIsLoaded) {
    using P = CButtonPlus::Picture;
    // The two combined states settle which one wins: with all four pictures loaded, pressed beats
    // disabled and disabled beats hover.
    enum State { None, Hover, Pressed, Disabled, PressedDisabled, HoverDisabled };
    struct Case {
        bool allFour;
        State state;
        P expected;
    } cases[] = {
        {true, None, P::Normal},       {true, Hover, P::Hover},
        {true, Pressed, P::Pressed},   {true, Disabled, P::Disabled},
        {true, PressedDisabled, P::Pressed}, {true, HoverDisabled, P::Disabled},
        {false, None, P::Normal},      {false, Hover, P::Normal},
        {false, Pressed, P::Normal},   {false, Disabled, P::Normal},
        {false, PressedDisabled, P::Normal}, {false, HoverDisabled, P::Normal},
    };
    // Each case gets its own window and button, so no hover, press or disabled state carries over
    // from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "all four " << c.allFour << " state " << c.state);
        QWidget window;
        window.resize(200, 100);
        CButtonPlus* button = c.allFour ? new CButtonPlus(192, 193, 194, 195, &window) : new CButtonPlus(&window);
        // Only the normal picture is loaded here, the other ids being 0, which is why all six
        // states of this half expect Normal.
        if (!c.allFour) button->LoadBitmaps(192, 0, 0, 0);
        button->move(50, 40);
        ShowAwayFromPointer(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(button->size(), QSize(75, 24));  // the size of the normal picture
        switch (c.state) {
            case None: break;
            case Hover: Enter(button); break;
            case Pressed: QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5)); break;
            case Disabled: button->setEnabled(false); break;
            // The order matters: QAbstractButton lifts a held button when it becomes disabled, so
            // setDown has to come after setEnabled(false). The other way round, this case would
            // test plain Disabled.
            case PressedDisabled: button->setEnabled(false); button->setDown(true); break;
            // The pointer is already over the button when it is disabled, and the disabled picture
            // must replace the hover one.
            case HoverDisabled: Enter(button); button->setEnabled(false); break;
        }
        EXPECT_EQ(button->CurrentPicture(), c.expected);
        // The release balances the press before the window is destroyed, so no mouse button is
        // still held when the next case starts.
        if (c.state == Pressed) QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    }
    // An id the table does not know leaves that picture empty, and the normal one is drawn.
    CButtonPlus unknown(192, 99999, 99998, 0);
    // Held down, the button would show a pressed picture if one had been loaded, as the table
    // above shows for 192 to 195.
    unknown.setDown(true);
    EXPECT_EQ(unknown.CurrentPicture(), P::Normal);
}

// Writes each call as one line of text, in the order of arrival, so that a test can compare the
// whole conversation at once. A missing, repeated or swapped call then fails the comparison.
class RecordingPrompt : public IButtonPromptChange {
public:
    std::vector<std::string> calls;
    // Id and text are joined by spaces: id 1001 with "Complete Recovery" is recorded as "set 1001
    // Complete Recovery".
    void SetPrompt(int id, const QString& text) override {
        calls.push_back("set " + std::to_string(id) + " " + text.toStdString());
    }
    void RestorePrompt(int id) override { calls.push_back("restore " + std::to_string(id)); }
};

TEST(ButtonPlus, EnterAndLeaveReachThePromptReceiver) {
    QWidget window;
    auto* button = new CButtonPlus(192, 193, 194, 195, &window);
    RecordingPrompt prompt;
    button->SetControlId(1001);
    button->SetPromptText(QStringLiteral("Complete Recovery"));
    Enter(button);  // no receiver yet: nothing to tell, but the hover picture shows
    EXPECT_TRUE(button->IsHovered());
    // Ends the hover that began without a receiver, so that the next Enter is a fresh one and has
    // something to report.
    Leave(button);
    // From here on the receiver hears about the pointer. The hover that came before must not be
    // reported late, so exactly one pair of calls is expected below.
    button->SetPromptReceiver(&prompt);
    button->move(50, 40);
    ShowAwayFromPointer(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Enter(button);
    EXPECT_TRUE(button->IsHovered());
    Leave(button);
    EXPECT_FALSE(button->IsHovered());
    // Comparing whole vectors checks the order and the number of calls as well as their texts.
    const std::vector<std::string> want = {"set 1001 Complete Recovery", "restore 1001"};
    EXPECT_EQ(prompt.calls, want);

    // A click still reaches the owner as an ordinary click.
    int clicks = 0;
    // Counts by reference, so a click reported twice would show as 2 and fail as surely as one
    // that got lost.
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

// ---- CEditPlus

TEST(EditPlus, ClipboardKeysAreConsumedAndLettersAreTyped) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CEditPlus(&window);
    layout->addWidget(edit);
    // Counts the times one of the window's own shortcuts fires. The window has an action on each
    // of the five combinations, which takes the key whenever the edit box does not claim it.
    int windowShortcuts = 0;
    for (Qt::Key key : {Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Z}) {
        auto* action = new QAction(&window);
        action->setShortcut(QKeySequence(Qt::CTRL | key));
        // A window shortcut fires while any widget of its active window has the focus, so these
        // actions really do compete with the edit box.
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, [&] { ++windowShortcuts; });
        window.addAction(action);
    }
    window.show();
    window.activateWindow();
    // Shortcuts and keyboard focus both depend on the window being active. Without this wait a
    // count of 0 at the end would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    QTest::keyClicks(edit, QStringLiteral("photo"));
    QTest::keyClick(edit, Qt::Key_A);  // a without Ctrl types the letter
    EXPECT_EQ(edit->text(), QStringLiteral("photoa"));

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("photoa"));
    // Copying needs the selection that Ctrl+A made one step earlier, and must leave it in place
    // for the cut that follows.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("photoa"));
    // The cut empties the box and leaves "photoa" on the clipboard for the two pastes.
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // A second paste gives the undo below something to leave behind: it takes back only this one,
    // so "photoaphotoa" becomes "photoa" and not an empty box.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("photoaphotoa"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("photoa"));
    EXPECT_EQ(windowShortcuts, 0);  // none of the five went further than the box
}

// ---- CHyperLink

class RecordingOpener : public IUrlOpener {
public:
    // The two results are set by a test before it activates the link, to play a desktop that
    // accepts or refuses the request. Nothing is really opened.
    bool openResult = true;
    bool showResult = true;
    std::vector<QUrl> opened;
    // Holds one list per call, so a test can tell a single request for two files from two requests
    // for one file each.
    std::vector<QList<QUrl>> shown;
    bool OpenUrl(const QUrl& url) override {
        // Recorded before the result is returned, so a refused address still shows up as an
        // attempt.
        opened.push_back(url);
        return openResult;
    }
    bool ShowItems(const QList<QUrl>& files) override {
        shown.push_back(files);
        return showResult;
    }
};

TEST(HyperLink, AddressModeOpensOnlyWebAddressesAndExistingFolders) {
    ScratchFolder scratch("sv_link_");
    const QString folder = QString::fromStdString(scratch.Path());
    const QString file = QString::fromStdString(scratch.File("run-me.sh"));
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before a link points at it.
    std::ofstream(file.toStdString()) << "#!/bin/sh\n";
    // Text 238 opens every failure message in address mode, and a second text with the reason
    // follows it.
    const QString failed = LoadString(238);
    // The reason depends on how much of a local path exists. For missing.html the folder is there,
    // so text 227 follows; for gone/index.html the folder is missing too, so it is 226. An
    // existing plain file and an ftp address both get 235, the same as an opener that fails.
    struct Case {
        QString target;
        bool openerSucceeds;
        QString openedUrl;  // empty: the opener must not be called
        // A star stands for a failure whose reason is left open; only the common beginning is then
        // checked.
        QString message;    // empty: no box
    } cases[] = {
        {QStringLiteral("https://example.org/sv"), true, QStringLiteral("https://example.org/sv"), QString()},
        {QStringLiteral("http://example.org"), true, QStringLiteral("http://example.org"), QString()},
        {QStringLiteral("https://example.org/sv"), false, QStringLiteral("https://example.org/sv"), failed + LoadString(235)},
        {folder, true, QUrl::fromLocalFile(folder).toString(), QString()},
        {QUrl::fromLocalFile(folder).toString(), true, QUrl::fromLocalFile(folder).toString(), QString()},
        {folder, false, QUrl::fromLocalFile(folder).toString(), failed + LoadString(235)},
        {file, true, QString(), failed + LoadString(235)},  // a plain file is never handed on
        {QUrl::fromLocalFile(file).toString(), true, QString(), failed + LoadString(235)},
        {folder + QStringLiteral("/missing.html"), true, QString(), failed + LoadString(227)},
        {folder + QStringLiteral("/gone/index.html"), true, QString(), failed + LoadString(226)},
        {QStringLiteral("ftp://example.org/file"), true, QString(), failed + LoadString(235)},
        {QStringLiteral("https://exa mple.org"), true, QString(), QString("*")},  // not a strict URL
        {QStringLiteral("https:///nohost"), true, QString(), QString("*")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QWidget window;
        // False selects address mode. The window owns the link and deletes it at the end of each
        // pass.
        auto* link = new CHyperLink(false, &window);
        RecordingOpener opener;
        opener.openResult = c.openerSucceeds;
        std::vector<QString> boxes;
        link->SetOpener(&opener);
        // Messages are collected in a list, so the click returns at once and the number of
        // messages can be checked too.
        link->SetMessageOutlet([&](const QString& text) { boxes.push_back(text); });
        link->setText(QStringLiteral("Visit"));
        link->SetURL(c.target);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        if (c.openedUrl.isEmpty()) {
            EXPECT_TRUE(opener.opened.empty());
        } else {
            // The size is asserted before the element is read, because indexing an empty vector
            // would be undefined behaviour. It also shows that one click makes one request.
            ASSERT_EQ(opener.opened.size(), 1u);
            EXPECT_EQ(opener.opened[0].toString(), c.openedUrl);
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            // Only a successful opening marks the link as visited and turns it to the visited
            // colour.
            EXPECT_TRUE(link->IsVisited());
            EXPECT_EQ(link->CurrentColour().name(), QStringLiteral("#551a8b"));
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            if (c.message != QLatin1String("*")) {
                EXPECT_EQ(boxes[0].toStdString(), c.message.toStdString());
            }
            // Checked for the star cases as well, where it is the only test of the text.
            EXPECT_TRUE(boxes[0].startsWith(failed));
            // A failed attempt leaves the link unvisited and in its first colour, as if it had not
            // been clicked.
            EXPECT_FALSE(link->IsVisited());
            EXPECT_EQ(link->CurrentColour().name(), QStringLiteral("#0000ee"));
        }
    }
}

TEST(HyperLink, FolderModeSelectsTheFilesOrOpensTheFolderAndNeverChangesDirectory) {
    ScratchFolder scratch("sv_link_");
    const QString folder = QString::fromStdString(scratch.Path());
    const QString a = QString::fromStdString(scratch.File("a.jpg"));
    const QString b = QString::fromStdString(scratch.File("b.png"));
    // Taken before any link is activated and compared after each case, so even a change on a
    // failing path would be noticed.
    const std::string before = QDir::currentPath().toStdString();
    struct Case {
        QString target;
        std::vector<QString> files;
        // This matters only when there are files to select; with an empty list ShowItems is not
        // called and the folder is opened directly.
        bool showSucceeds;
        // The two counts together describe the path taken. Files that are shown give 1 and 0,
        // files that could not be shown give 1 and 1 because the folder is opened instead, and an
        // invalid target gives 0 and 0.
        int shows;
        int opens;
        bool invalid;
    } cases[] = {
        {folder, {a, b}, true, 1, 0, false},
        {folder, {a, b}, false, 1, 1, false},  // no file manager answered: the folder opens
        {folder, {}, true, 0, 1, false},
        {folder + QStringLiteral("/gone"), {a}, true, 0, 0, true},
        {QString::fromStdString(scratch.File("a.jpg")), {}, true, 0, 0, true},  // not a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // True selects folder mode. The link has no window and is never shown, since Activate can
        // be called without a click.
        CHyperLink link(true);
        RecordingOpener opener;
        opener.showResult = c.showSucceeds;
        std::vector<QString> boxes;
        link.SetOpener(&opener);
        link.SetMessageOutlet([&](const QString& text) { boxes.push_back(text); });
        link.SetURL(c.target);
        link.SetFilesToSelect(c.files);
        // Target, files, opener and message outlet are all in place before this call, which does
        // its work before it returns.
        link.Activate();
        EXPECT_EQ(static_cast<int>(opener.shown.size()), c.shows);
        EXPECT_EQ(static_cast<int>(opener.opened.size()), c.opens);
        if (c.shows == 1) {
            // Both files must arrive in one call and in the order given.
            ASSERT_EQ(opener.shown[0].size(), 2);
            EXPECT_EQ(opener.shown[0][0], QUrl::fromLocalFile(a));
            EXPECT_EQ(opener.shown[0][1], QUrl::fromLocalFile(b));
        }
        if (c.opens == 1) {
            // The folder itself is opened, not one of the files, whether the list was empty or the
            // file manager refused.
            EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(folder));
        }
        if (c.invalid) {
            ASSERT_EQ(boxes.size(), 1u);
            // In folder mode the message is this text alone, without the beginning that address
            // mode puts before its reasons.
            EXPECT_EQ(boxes[0], QStringLiteral("Path Invalid!"));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(QDir::currentPath().toStdString(), before);
    }
}

TEST(HyperLink, HoverColourUnderlineAndFitToText) {
    QWidget window;
    window.resize(400, 100);
    auto* link = new CHyperLink(false, &window);
    // Deliberately larger than the text, so that the fitting has something to cut off.
    link->setGeometry(100, 10, 200, 40);
    // The alignment decides which edges stay put when the label shrinks: with right and top, the
    // left and bottom edges move in.
    link->setAlignment(Qt::AlignRight | Qt::AlignTop);
    link->setText(QStringLiteral("example.org"));
    link->SetURL(QStringLiteral("https://example.org"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Fitted to its text, right edge and top kept.
    QFont underlined = link->font();
    // The expected size is measured with the underline on, so the label already has room for it
    // and need not change size when the pointer enters.
    underlined.setUnderline(true);
    EXPECT_EQ(link->size(), QFontMetrics(underlined).size(Qt::TextSingleLine, link->text()));
    // QRect counts its right edge inclusively: 100 + 200 - 1 = 299.
    EXPECT_EQ(link->geometry().right(), 299);
    EXPECT_EQ(link->geometry().top(), 10);
    EXPECT_EQ(link->toolTip(), QStringLiteral("https://example.org"));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // By default the underline belongs to the hover state only.
    EXPECT_FALSE(link->IsUnderlinedNow());
    Enter(link);
    EXPECT_TRUE(link->IsUnderlinedNow());
    // The link's own answer and the font it really draws with must agree, so both are checked.
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText).name(), QStringLiteral("#ff0000"));
    Leave(link);
    EXPECT_FALSE(link->font().underline());
    // The link has not been activated, so it returns to the unvisited colour.
    EXPECT_EQ(link->palette().color(QPalette::WindowText).name(), QStringLiteral("#0000ee"));
    // The new mode has to take effect at once, although the pointer has already left and no
    // further event arrives.
    link->SetUnderlineMode(CHyperLink::kAlwaysUnderlined);
    EXPECT_TRUE(link->font().underline());
}

// ---- CExSplitterWnd

// Drags the splitter's bar by `by` pixels along the split with real mouse events on the handle.
void DragBar(CExSplitterWnd& splitter, int by, bool checkLive = false, int liveFirst = 0) {
    // Qt's handle 0 is always hidden; handle 1 is the bar between the first and the second pane.
    QSplitterHandle* handle = splitter.handle(1);
    const QPoint start(handle->width() / 2, handle->height() / 2);
    // A positive distance moves the bar right or down and so enlarges the first pane; a negative
    // one enlarges the second.
    const QPoint end = splitter.orientation() == Qt::Horizontal ? start + QPoint(by, 0) : start + QPoint(0, by);
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // A move has no button of its own, but the left one must be reported as held, or the handle
    // would not treat it as a drag.
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // Read between move and release, while the button is still down. At this point the pane may be
    // outside its range, because the correction comes with the release.
    if (checkLive) {
        EXPECT_EQ(splitter.sizes()[0], liveFirst);  // the bar follows the mouse
    }
    QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

TEST(ExSplitterWnd, ColumnsWithTheFirstPaneFixedSnapBackIntoItsRange) {
    CExSplitterWnd splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    // Pane 0 is the fixed one. It starts at 200 pixels and may be dragged to anything from 100 to
    // 400. Both panes are added before this call.
    splitter.Configure(CExSplitterWnd::kColumns, 0, 200, 100, 400);
    splitter.SetBarColor(0xEFDBCE);
    splitter.resize(800, 300);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    EXPECT_FALSE(splitter.childrenCollapsible());
    const int bars = splitter.m_barsExtent;
    EXPECT_EQ(bars, splitter.handleWidth());
    EXPECT_EQ(splitter.sizes()[0], 200);

    // The steps build on each other, each starting where the last one ended: 200 + 250 = 450, put
    // back to 400; 400 - 100 = 300, kept; 300 - 250 = 50, raised to 100. Reordering them changes
    // the expected numbers.
    struct Step {
        int by;
        int live;
        int after;
    } steps[] = {
        {250, 450, 400},   // past the maximum: back to 400 on release
        {-100, 300, 300},  // inside the range: kept
        {-250, 50, 100},   // below the minimum: back to 100
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.by);
        DragBar(splitter, s.by, true, s.live);
        EXPECT_EQ(splitter.sizes()[0], s.after);
        // What the correction takes from one pane must go to the other, so panes and bar still
        // fill the 800 pixels.
        EXPECT_EQ(splitter.sizes()[0] + splitter.sizes()[1] + bars, 800);
    }
    // Starts from the 100 left by the last step, so the pane ends at 300, inside its range and
    // different from its initial 200. The resize below can then tell a kept size from a reset one.
    DragBar(splitter, 200);
    ASSERT_EQ(splitter.sizes()[0], 300);
    splitter.resize(1000, 300);
    // Lets any resize and layout events still in the queue run before the sizes are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(splitter.sizes()[0], 300);  // the fixed pane keeps its size; the other one grows
    EXPECT_EQ(splitter.sizes()[1], 1000 - 300 - bars);
}

TEST(ExSplitterWnd, RowsWithTheSecondPaneFixedAndTheTwentyPixelRule) {
    CExSplitterWnd splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    // Now pane 1, the lower one, is fixed: 100 pixels at first, with a range from 100 to 340.
    splitter.Configure(CExSplitterWnd::kRows, 1, 100, 100, 340);
    splitter.resize(300, 500);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    const int bars = splitter.m_barsExtent;
    // The height the two panes share once the bar is taken off.
    const int panes = 500 - bars;
    EXPECT_EQ(splitter.orientation(), Qt::Vertical);
    EXPECT_EQ(splitter.sizes()[1], 100);

    // Dragging up by 300 adds to the lower pane: 100 + 300 = 400.
    DragBar(splitter, -300);  // the layout pane would be 400: back to 340
    EXPECT_EQ(splitter.sizes()[1], 340);
    EXPECT_EQ(splitter.sizes()[0], panes - 340);
    // Starts from 340, so the lower pane would shrink to 340 - 300 = 40.
    DragBar(splitter, 300);  // the layout pane would be 40: back to 100
    EXPECT_EQ(splitter.sizes()[1], 100);
    // Leaves the lower pane at 150, inside its range but not at its fixed size, so that the resize
    // below has something to undo.
    DragBar(splitter, -50);
    EXPECT_EQ(splitter.sizes()[1], 150);
    splitter.resize(300, 600);
    QCoreApplication::processEvents();
    // This differs from the columns above, where a dragged size of 300 survived the resize.
    EXPECT_EQ(splitter.sizes()[1], 100);  // a resize gives the fixed pane its fixed size again
    EXPECT_EQ(splitter.sizes()[0], 600 - bars - 100);

    // A short window: the layout pane within its range, the top pane under 20 pixels -> 20.
    splitter.resize(300, 150);
    QCoreApplication::processEvents();
    ASSERT_EQ(splitter.sizes()[1], 100);
    // Leaves the top pane 5 pixels high. The lower one would then have 150 - bars - 5, which lies
    // within 100 to 340, so its range asks for no correction and only the 20-pixel rule can act.
    DragBar(splitter, -(splitter.sizes()[0] - 5));
    EXPECT_EQ(splitter.sizes()[0], 20);
    EXPECT_EQ(splitter.sizes()[1], 150 - bars - 20);
}

// ---- CXPMenu and CExtendHeaderCtrl

TEST(XPMenu, ItemsAreSeventyByTwentyTwoAndGrowForLongTexts) {
    CXPMenu menu;
    QAction* view = menu.addAction(QStringLiteral("View"));
    QAction* open = menu.addAction(QStringLiteral("Open"));
    // The menu is never shown, so its font and style are applied by hand before anything is
    // measured; adjustSize then lays out the items.
    menu.ensurePolished();
    menu.adjustSize();
    EXPECT_EQ(menu.actionGeometry(view).size(), QSize(70, 22));
    // The second item begins exactly where the first one ends, with no margin above the first and
    // no gap between them.
    EXPECT_EQ(menu.actionGeometry(open).top(), 22);
    EXPECT_EQ(menu.BackgroundColour().name(), QStringLiteral("#6b96e7"));
    EXPECT_EQ(menu.SelectedColour().name(), QStringLiteral("#7faaf1"));

    CXPMenu wide;
    // This text is expected to need more than the usual 70 pixels, so only the height stays fixed.
    QAction* locate = wide.addAction(LoadString(291));
    wide.adjustSize();
    EXPECT_EQ(wide.actionGeometry(locate).height(), 22);
    // The item must hold the text and an indent on both sides. A lower bound is enough here, since
    // a wider item would also show the whole text.
    EXPECT_GE(wide.actionGeometry(locate).width(),
              wide.fontMetrics().horizontalAdvance(LoadString(291)) + 2 * CXPMenu::kTextIndent);
}

TEST(ExtendHeaderCtrl, ItemsWidthIsTheSumOfTheSections) {
    CExtendHeaderCtrl header;
    // Without a model there are no sections, and the sum must come out as 0.
    EXPECT_EQ(header.GetItemsWidth(), 0);
    // No rows are needed: the three columns alone give the header its three sections.
    QStandardItemModel model(0, 3);
    header.setModel(&model);
    header.resizeSection(0, 250);
    header.resizeSection(1, 150);
    header.resizeSection(2, 240);
    // 250 + 150 + 240 = 640.
    EXPECT_EQ(header.GetItemsWidth(), 640);
    EXPECT_EQ(header.palette().color(QPalette::ButtonText).name(), QStringLiteral("#0000ff"));
}

// ---- Dialog bases, waiting box, legend

TEST(SearchSuperDlg, LightBlueBehindDialogButtonsAndLabelsButNotEdits) {
    CSearchSuperDlg dialog;
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(dialog.size(), QSize(279, 154));
    // Added after the dialog was built, so its colour must come from the dialog's palette and not
    // from a pass over the children in the constructor.
    auto* label = new QLabel(QStringLiteral("Name"), &dialog);
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QString blue = QStringLiteral("#dcf2ff");
    EXPECT_EQ(dialog.palette().color(QPalette::Window).name(), blue);
    EXPECT_TRUE(dialog.autoFillBackground());
    EXPECT_EQ(label->palette().color(QPalette::Window).name(), blue);
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    // The test adds no buttons, so both come with the dialog. The count is asserted because the
    // loop below would pass silently over an empty list.
    ASSERT_EQ(buttons.size(), 2);
    for (QPushButton* b : buttons) EXPECT_EQ(b->palette().color(QPalette::Button).name(), blue);
    // The edit keeps the application's own ground; the check after it makes sure that ground is
    // not the same blue by chance.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_NE(edit->palette().color(QPalette::Base).name(), blue);
}

// Answers only for the next page and leaves the previous one to the base class, so both the
// override and the default can be seen on one object.
class NextPage : public CInterfaceDialog {
public:
    NextPage() : CInterfaceDialog(300) {}
    int GetNextPageIndex() override { return 2; }
};

TEST(InterfaceDialog, PagesWithoutAnswersGoToPageZero) {
    CInterfaceDialog plain(301);
    EXPECT_EQ(plain.GetNextPageIndex(), 0);
    EXPECT_EQ(plain.GetPrevPageIndex(), 0);
    EXPECT_EQ(plain.parentWidget(), nullptr);
    NextPage page;
    // The calls go through the base class, as from a caller that knows only the base type, so they
    // reach the override only if the method is virtual.
    CInterfaceDialog& base = page;
    EXPECT_EQ(base.GetNextPageIndex(), 2);
    // Not overridden by NextPage, so the base's answer of 0 remains.
    EXPECT_EQ(base.GetPrevPageIndex(), 0);
}

TEST(AttributesStates, ShowsTheLegendAtItsPlace) {
    CAttributesStates dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About States"));
    EXPECT_EQ(dialog.size(), QSize(192, 198));
    // Asserted first, because the size of a null pixmap would say nothing about the legend.
    ASSERT_FALSE(dialog.Legend()->pixmap().isNull());
    EXPECT_EQ(dialog.Legend()->pixmap().size(), QSize(153, 158));
    // The label is exactly as large as its picture, so nothing is cut off or stretched.
    EXPECT_EQ(dialog.Legend()->geometry(), QRect(21, 11, 153, 158));
    // exec blocks until the dialog ends, so the accept has to be queued beforehand. It runs once
    // exec has started its event loop.
    QTimer::singleShot(0, &dialog, &QDialog::accept);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// Counts the paint events of the widget it is installed on and changes nothing about them.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on; with true the widget would never be painted.
        return false;
    }
};

TEST(WaitingDlg, OverADisabledMainWindowItIsEnabledPaintedAndCentred) {
    QWidget main;
    main.setObjectName(QStringLiteral("MainFrame"));
    main.setGeometry(100, 100, 760, 496);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Disabled before the box exists, as a window is during a long scan, so the box must be usable
    // over it from the start.
    main.setEnabled(false);

    CWaitingDlg box;
    PaintCounter counter;
    // Installed before Create, since the paint to be counted happens inside that call.
    box.installEventFilter(&counter);
    // The default text is there before Create; a caller who wants another one replaces it first,
    // as the next test does.
    EXPECT_EQ(box.m_text, QStringLiteral("Please wait, scanning system..."));
    box.Create();
    // Painted before Create returns, so the caller may block at once.
    EXPECT_GT(counter.paints, 0);
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(box.isEnabled());  // no parent: the disabled main window does not disable it
    EXPECT_EQ(box.parentWidget(), nullptr);
    EXPECT_TRUE(box.windowFlags() & Qt::Tool);
    EXPECT_EQ(box.size(), QSize(309, 70));
    EXPECT_EQ(box.TextLabel()->text(), QStringLiteral("Please wait, scanning system..."));
    EXPECT_EQ(box.TextLabel()->geometry(), QRect(77, 28, 156, 13));
    // The centres are compared with the frames included. One pixel of difference is allowed
    // because centres are whole numbers, and a box 309 wide cannot sit exactly in the middle of a
    // window 760 wide.
    const QPoint offset = box.frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
    // Asserted because the next line dereferences it.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    box.Destroy();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WaitingDlg, NestedBoxesRestoreTheCursorOnlyAtTheEnd) {
    // Override cursors form one stack for the whole application. One left behind by an earlier
    // test would spoil the checks below, so an empty stack is required first.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        CWaitingDlg outer;
        // Set before Create, so that the label shows this text from the beginning.
        outer.m_text = QStringLiteral("Please wait a minute for there are too many files in the directory you selected.");
        outer.Create();
        // The new size is centred in the box of 309 by 70. In whole numbers the left edge is 59 /
        // 2 = 29 and the top 30 / 2 = 15.
        outer.SetTextSize(QSize(250, 40));
        EXPECT_EQ(outer.TextLabel()->text(), outer.m_text);
        EXPECT_EQ(outer.TextLabel()->geometry(), QRect((309 - 250) / 2, (70 - 40) / 2, 250, 40));
        {
            CWaitingDlg inner;
            inner.Create();
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }  // destroyed without Destroy: the destructor ends its cursor
        // Ending the inner box takes off one cursor only; the outer box's own is still in force.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        outer.Destroy();
        // The second call must find nothing left to end, or it could take a cursor that belongs to
        // someone else.
        outer.Destroy();  // twice is harmless
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // By now the outer box's destructor has run as well, and the stack is still empty after both
    // Destroy calls.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace

namespace {

TEST(HelpTopics, ATopicOpensInOneParentlessHelpWindow) {
    QTextBrowser* first = ShowHelpTopic(15);
    // Asserted, since the pointer is used on the next lines and ShowHelpTopic returns null for a
    // topic it does not know.
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->toPlainText().contains(QStringLiteral("Getting started")));
    QTextBrowser* second = ShowHelpTopic(46);
    EXPECT_EQ(second, first);  // the same window shows the next topic
    EXPECT_TRUE(second->toPlainText().contains(QStringLiteral("Advanced settings")));
    // An unknown topic gives null and must leave the open window on its last topic, as the next
    // line checks.
    EXPECT_EQ(ShowHelpTopic(99), nullptr);
    EXPECT_TRUE(second->toPlainText().contains(QStringLiteral("Advanced settings")));
    second->close();
}

TEST(BitmapDrawing, KeyColourTakesTheGroundAndTheRestIsCopied) {
    QImage source(4, 3, QImage::Format_ARGB32);
    // Both pixels changed below lie elsewhere, so (1, 1) still holds the key when the drawing code
    // reads it.
    source.fill(QColor(0xFF, 0x00, 0xFF));  // the key, read at (1, 1)
    source.setPixelColor(2, 1, Qt::black);
    source.setPixelColor(3, 2, QColor(0x10, 0x20, 0x30));
    // One pixel larger than the picture on each side, so that drawing at (1, 1) leaves a white
    // border that shows any spill.
    QImage target(6, 5, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        // The height comes first: 3 rows, then 4 columns. The painter's block ends before the
        // pixels are read, so the painting is complete by then.
        DrawKeyedBitmap(3, 4, p, QPixmap::fromImage(source), 1, 1, 1, 1, QColor(0xDD, 0xD0, 0xC6));
    }
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::white));                // outside: untouched
    EXPECT_EQ(target.pixelColor(1, 1), QColor(0xDD, 0xD0, 0xC6));          // key -> ground
    // The black pixel at (2, 1) in the source moves by (1, 1) to (3, 2); likewise (3, 2) moves to
    // (4, 3).
    EXPECT_EQ(target.pixelColor(3, 2), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(4, 3), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(target.pixelColor(5, 4), QColor(Qt::white));

    // Copied into a rectangle without stretching: only the rectangle's size of the picture.
    QImage into(6, 5, QImage::Format_ARGB32);
    into.fill(Qt::white);
    {
        QPainter p(&into);
        DrawBitmapInRect(QPixmap::fromImage(source), QRect(2, 2, 2, 2), p);
    }
    // The picture starts with its own (0, 0) at the rectangle's corner. The key colour arrives as
    // it is, because this function treats no colour specially.
    EXPECT_EQ(into.pixelColor(2, 2), QColor(0xFF, 0x00, 0xFF));
    // Just right of the rectangle, which covers 2 to 3. Drawn in full, the picture would put its
    // black pixel from (2, 1) here.
    EXPECT_EQ(into.pixelColor(4, 3), QColor(Qt::white));
    EXPECT_EQ(into.pixelColor(1, 1), QColor(Qt::white));

    // The masked bitmap leaves the transparent colour's pixels as they were.
    CMaskedBitmap masked(QPixmap::fromImage(source));
    QImage over(4, 3, QImage::Format_ARGB32);
    // Green occurs nowhere in the picture, so a pixel that is still green was certainly not drawn
    // on.
    over.fill(Qt::green);
    {
        QPainter p(&over);
        masked.DrawTransparent(p, 0, 0, QColor(0xFF, 0x00, 0xFF));
    }
    EXPECT_EQ(over.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(over.pixelColor(2, 1), QColor(Qt::black));
}

}  // namespace
