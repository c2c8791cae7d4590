/*
 * Reads a file through a sliding window, shows the page of text or hex lines that the scroll bar
 * points at, and paints the file as a picture. SetFile opens the file, indexes its line starts,
 * tries to decode an image and picks the tab to begin with. After that, bar moves, tab changes and
 * resizes go through Refresh, which runs DoRefresh at once or leaves it to a timer; DoRefresh
 * fills the view from PageText. The bar counts text lines or hex lines, as m_unit tells, and
 * ShowTab converts its position when the unit changes.
 */
#include "ui/controls/FilePreviewDlg.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "resources/Strings.h"
#include "ui/controls/ButtonPlus.h"

namespace {
constexpr int kThrottleMs = 100;
constexpr int kImageDecodeLimitMiB = 256;
}  // namespace

bool PreviewWindowFile::Open(const QString& path) {
    m_open = false;
    m_size = 0;
    // The empty window makes the first Read load from the new file: m_windowStart may still hold
    // an old offset, but with no bytes behind it a read of one byte or more falls outside.
    m_window.clear();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) return false;
    const qint64 length = m_file.size();
    if (length < 0 || !PreviewSizeAccepted(static_cast<u64>(length))) {
        m_file.close();
        return false;
    }
    m_size = static_cast<u32>(length);
    m_open = true;
    return true;
}

QByteArray PreviewWindowFile::Read(u32 offset, u32 length) {
    if (!m_open || offset >= m_size) return {};
    length = std::min(length, m_size - offset);
    const u32 end = m_windowStart + static_cast<u32>(m_window.size());
    // The sum is made in 64 bits so that it cannot wrap. With a 1 MiB window loaded from 0, 16
    // bytes at 1048570 would end at 1048586, past 1048576, so the window is loaded again from
    // 1048570. A request longer than the window gets only the window's bytes.
    if (offset < m_windowStart || static_cast<u64>(offset) + length > end) {
        if (!m_file.seek(offset)) return {};
        m_window = m_file.read(std::min<u32>(kPreviewWindowSize, m_size - offset));
        m_windowStart = offset;
    }
    return m_window.mid(offset - m_windowStart, length);
}

// ---------------------------------------------------------------------------------------------

CImageWindow::CImageWindow(QWidget* parent) : QAbstractScrollArea(parent), m_message(LoadString(181)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
}

bool CImageWindow::LoadImage(const QString& path) {
    m_image = QImage();
    QImageReader reader(path);
    // The format is found from the bytes, so a wrong or missing file extension does not matter.
    reader.setDecideFormatFromContent(true);
    // A damaged header may claim any size: the reader refuses what passes its limit, and the
    // window says it cannot show the picture instead of the program running out of memory.
    reader.setAllocationLimit(kImageDecodeLimitMiB);
    m_image = reader.read();
    UpdateBars();
    viewport()->update();
    return !m_image.isNull();
}

void CImageWindow::SetBestFit(bool bestFit) {
    m_bestFit = bestFit;
    UpdateBars();
    viewport()->update();
}

void CImageWindow::UpdateBars() {
    const QSize client = viewport()->size();
    const bool bars = !m_bestFit && !m_image.isNull();
    setHorizontalScrollBarPolicy(bars && m_image.width() > client.width() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(bars && m_image.height() > client.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The viewport is measured again instead of using client, because switching a bar on above can
    // shrink it. An image 1000 wide in a viewport 600 wide gets the range 0 to 400; at 400 its
    // right edge meets the viewport's.
    horizontalScrollBar()->setRange(0, std::max(0, m_image.width() - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, m_image.height() - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
}

// Each axis is placed on its own at actual size: an image 200 wide in a viewport 600 wide is
// centred at x = 200, a wider one starts at minus the bar's value. In best-fit mode the bars play
// no part.
QRect CImageWindow::DrawnRect() const {
    if (m_image.isNull()) return {};
    const QSize client = viewport()->size();
    if (m_bestFit) return BestFitRect(m_image.size(), client);
    const int x = m_image.width() < client.width() ? (client.width() - m_image.width()) / 2 : -horizontalScrollBar()->value();
    const int y = m_image.height() < client.height() ? (client.height() - m_image.height()) / 2 : -verticalScrollBar()->value();
    return QRect(x, y, m_image.width(), m_image.height());
}

void CImageWindow::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    if (m_image.isNull() || viewport()->width() == 0 || viewport()->height() == 0) {
        p.setPen(Qt::black);
        p.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextSingleLine, m_message);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(DrawnRect(), m_image);
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    // drawRect outlines one pixel beyond the given width and height, so the rectangle is made one
    // smaller to keep the frame inside the viewport.
    p.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
}

void CImageWindow::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateBars();
}

// The whole viewport is repainted because DrawnRect reads the bars at paint time, and the frame
// must stay put while the image moves.
void CImageWindow::scrollContentsBy(int, int) { viewport()->update(); }

// ---------------------------------------------------------------------------------------------

CFilePreViewDlg::CFilePreViewDlg(QWidget* parent)
    : QDialog(parent),
      m_tabs(new QTabBar(this)),
      m_text(new QPlainTextEdit(this)),
      m_hex(new QPlainTextEdit(this)),
      m_bar(new QScrollBar(Qt::Vertical, this)),
      m_image(new CImageWindow(this)),
      m_bestFit(new CButtonPlus(431, 432, 430, 429)),
      m_actualSize(new CButtonPlus(435, 436, 434, 433)),
      m_imagePage(new QWidget(this)) {
    resize(651, 496);  // 434 x 305 dialog units
    setSizeGripEnabled(true);
    // The order must match enum Tab, whose values serve as tab indexes. Adding the first tab makes
    // it current, but currentChanged is connected only further down, so ShowTab does not run yet.
    for (const char* t : {"Text", "Hex", "Image"}) m_tabs->addTab(QString::fromLatin1(t));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QPlainTextEdit* view : {m_text, m_hex}) {
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFont(fixed);
        view->setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' ')) * 3);
        // Wheel events arrive at the viewport and key presses at the view itself, so the filter
        // watches both.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    m_bestFit->setToolTip(QStringLiteral("Best Fit"));
    m_actualSize->setToolTip(QStringLiteral("Actual Size"));
    // The disabled button marks the mode in use, and CImageWindow starts in best fit.
    m_bestFit->setEnabled(false);
    auto* imageLayout = new QVBoxLayout(m_imagePage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->addWidget(m_image, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_bestFit);
    buttons->addWidget(m_actualSize);
    buttons->addStretch();
    imageLayout->addLayout(buttons);
    m_image->setParent(m_imagePage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_tabs);
    auto* pages = new QHBoxLayout;
    pages->addWidget(m_text, 1);
    pages->addWidget(m_hex, 1);
    pages->addWidget(m_imagePage, 1);
    pages->addWidget(m_bar);
    layout->addLayout(pages, 1);

    m_trailing.setSingleShot(true);
    connect(&m_trailing, &QTimer::timeout, this, [this] { DoRefresh(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { ShowTab(tab); });
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int position) { OnScroll(position); });
    connect(m_bestFit, &QAbstractButton::clicked, this, [this] {
        m_bestFit->setEnabled(false);
        m_actualSize->setEnabled(true);
        m_image->SetBestFit(true);
        m_image->setFocus();
    });
    connect(m_actualSize, &QAbstractButton::clicked, this, [this] {
        m_bestFit->setEnabled(true);
        m_actualSize->setEnabled(false);
        m_image->SetBestFit(false);
        m_image->setFocus();
    });
}

void CFilePreViewDlg::SetFile(const QString& path, const QString& displayName) {
    setWindowTitle(displayName + QStringLiteral(" - File Preview"));
    m_starts.clear();
    if (m_file.Open(path)) m_starts = TextLineStarts(m_file.Reader(), m_file.Size());
    const bool image = m_image->LoadImage(path);
    // Must agree with the range set next, which counts text lines whatever tab was open before.
    m_unit = kText;
    m_bar->setRange(0, static_cast<int>(TextLineCount()));
    m_bar->setValue(0);
    // Setting the bar may already have caused a refresh through OnScroll. Forgetting its time lets
    // the refresh that ShowTab asks for run without the throttle.
    m_lastRefresh.invalidate();
    const int start = image ? kImage : kText;
    // The tab bar emits nothing when its index stays the same, so ShowTab is then called directly.
    if (m_tabs->currentIndex() != start) m_tabs->setCurrentIndex(start);
    else ShowTab(start);
}

int CFilePreViewDlg::CurrentTab() const { return m_tabs->currentIndex(); }

// A viewport 400 high with a line spacing of 16 holds 25 text lines, or 24 hex lines since one is
// taken off there. The result is at least 1, however small the window.
int CFilePreViewDlg::PageLines() const {
    const QPlainTextEdit* view = CurrentTab() == kHex ? m_hex : m_text;
    const int lines = std::max(1, view->viewport()->height() / std::max(1, view->fontMetrics().lineSpacing()));
    return CurrentTab() == kHex ? std::max(1, lines - 1) : lines;
}

void CFilePreViewDlg::ShowTab(int tab) {
    if (m_tabs->currentIndex() != tab) {
        m_tabs->setCurrentIndex(tab);  // comes back here
        return;
    }
    m_text->setVisible(tab == kText);
    m_hex->setVisible(tab == kHex);
    m_bar->setVisible(tab != kImage);
    m_imagePage->setVisible(tab == kImage);
    // The image tab has no lines, so it leaves m_unit and the bar alone; going from Text to Image
    // and back keeps the place.
    if ((tab == kText || tab == kHex) && tab != m_unit) {
        // The same place in the file: through the offset of the line the bar shows.
        const u32 position = static_cast<u32>(m_bar->value());
        const u32 offset = m_unit == kHex ? std::min<u64>(static_cast<u64>(position) * 16, m_file.Size())
                                          : (position < m_starts.size() ? m_starts[position] : 0);
        const u32 line = tab == kHex ? offset / 16 : TextLineFromOffset(m_starts, offset);
        m_unit = tab;
        // Without the blocker, OnScroll could draw while range and value are only half converted;
        // Refresh below draws once both fit the new unit.
        const QSignalBlocker block(m_bar);
        m_bar->setRange(0, static_cast<int>(tab == kHex ? HexLines() : TextLineCount()));
        m_bar->setValue(static_cast<int>(line));
    }
    if (tab == kText) m_text->setFocus();
    if (tab == kHex) m_hex->setFocus();
    if (tab == kImage) m_image->setFocus();
    Refresh(false);
}

void CFilePreViewDlg::OnScroll(int position) {
    // The first and last pages are always drawn at once; other positions at most every 100 ms,
    // and the last position of a burst by the trailing refresh.
    const bool edge = position == m_bar->minimum() || position + m_bar->pageStep() >= m_bar->maximum();
    Refresh(edge);
}

void CFilePreViewDlg::Refresh(bool force) {
    if (!force && m_lastRefresh.isValid() && m_lastRefresh.elapsed() < kThrottleMs) {
        // If the last refresh was 30 ms ago, the timer is set to 70 ms. A timer already running is
        // not restarted, so steady scrolling cannot keep pushing the refresh back.
        if (!m_trailing.isActive()) m_trailing.start(kThrottleMs - static_cast<int>(m_lastRefresh.elapsed()));
        return;
    }
    DoRefresh();
}

QString CFilePreViewDlg::PageText() const {
    // Reader is not const because reading moves the cached window; the file's contents are not
    // changed.
    auto& file = const_cast<PreviewWindowFile&>(m_file);
    const u32 first = static_cast<u32>(m_bar->value());
    const u32 page = static_cast<u32>(PageLines());
    if (CurrentTab() == kHex) return file.IsOpen() ? HexPageText(file.Reader(), file.Size(), first, page) : QString();
    return file.IsOpen() ? TextPageText(file.Reader(), m_starts, first, page) : QString();
}

void CFilePreViewDlg::DoRefresh() {
    // This refresh also settles one still owed by the timer, and the throttle interval counts from
    // here.
    m_trailing.stop();
    m_lastRefresh.start();
    ++m_refreshes;
    const int tab = CurrentTab();
    if (tab == kImage) {
        m_image->viewport()->update();
        return;
    }
    QPlainTextEdit* view = tab == kHex ? m_hex : m_text;
    view->setPlainText(PageText());
    view->moveCursor(QTextCursor::Start);
    const int page = PageLines();
    // The page length depends on the tab and the viewport height, so the bar's step and enabled
    // state are renewed with the page.
    m_bar->setPageStep(page);
    m_bar->setEnabled(page < m_bar->maximum());
}

void CFilePreViewDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Refresh(false);
}

bool CFilePreViewDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // One line per wheel event, however large its delta. setValue keeps the position in range,
        // and its signal leads to the redraw through OnScroll.
        m_bar->setValue(m_bar->value() + (wheel->angleDelta().y() <= 0 ? 1 : -1));
        return true;
    }
    // These keys move the shared bar, and returning true keeps the view from moving its own cursor
    // as well. Other keys still reach the view.
    if (event->type() == QEvent::KeyPress && (watched == m_text || watched == m_hex)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down) m_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (key == Qt::Key_Up) m_bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (key == Qt::Key_PageDown) m_bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        else if (key == Qt::Key_PageUp) m_bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        else return false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
