/*
 * Decides what a click on the label may open and keeps its colour, underline and size in step with
 * its state. A left release inside the label runs Activate, which goes to OpenFolder or
 * OpenAddress; both check the target, pass it to the current IUrlOpener and report a bad one
 * through ShowMessage. Hover, visited and underline state feed ApplyLook, while SetURL,
 * SetAutoSize and outside font changes lead to Refit. ApplyLook changes the font itself, so
 * m_applying keeps that change from causing a refit.
 */
#include "ui/controls/HyperLink.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>

#include "resources/Colors.h"
#include "resources/Strings.h"

namespace {

bool IsWebAddress(const QString& target, QUrl* url) {
    QUrl parsed(target, QUrl::StrictMode);
    // Requiring a host turns down text such as "http:page", which names no server; url is written
    // only on success.
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    *url = parsed;
    return true;
}

// The local path a target names: a file URL's path, or the text itself.
QString LocalPathOf(const QString& target) {
    QUrl url(target, QUrl::StrictMode);
    // A plain path such as /data/a has no scheme, so it fails isLocalFile and comes back
    // unchanged.
    if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
    return target;
}

}  // namespace

bool DesktopUrlOpener::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool DesktopUrlOpener::ShowItems(const QList<QUrl>& files) {
    QStringList uris;
    for (const QUrl& f : files) uris.append(f.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Blocks the caller for up to 5 seconds; a timeout, a missing service or an error reply all
    // count as failure, which lets OpenFolder fall back to opening the folder.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString HyperLinkFailureText(const QString& target) {
    QString reason;
    QUrl url;
    QUrl other(target, QUrl::StrictMode);
    // A one-letter scheme is taken for a drive, so "D:/x" is treated as a path rather than as an
    // address of another kind.
    const bool otherScheme = other.isValid() && other.scheme().size() > 1 && !other.isLocalFile();
    if (IsWebAddress(target, &url) || otherScheme) {
        // A web address nothing took, or an address of a kind this program never hands on.
        reason = LoadString(235);
    } else {
        QFileInfo info(LocalPathOf(target));
        // For a missing /data/a/b.txt, string 227 is used if /data/a is a directory and 226 if
        // not; a target that exists, or an empty one, gets 235.
        if (!info.exists() && !target.isEmpty())
            reason = QFileInfo(info.absolutePath()).isDir() ? LoadString(227) : LoadString(226);
        else
            reason = LoadString(235);
    }
    return LoadString(238) + reason;
}

CHyperLink::CHyperLink(bool folderMode, QWidget* parent)
    : QLabel(parent),
      m_folderMode(folderMode),
      m_normal(ColorFromColorref(0xEE0000)),
      m_visitedColour(ColorFromColorref(0x8B1A55)),
      m_hoverColour(ColorFromColorref(0x0000FF)) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_Hover);
    ApplyLook();
}

void CHyperLink::SetURL(const QString& target) {
    m_target = target;
    if (text().isEmpty()) setText(target);
    setToolTip(target);
    Refit();
}

void CHyperLink::SetUnderlineMode(int mode) {
    m_underline = mode;
    ApplyLook();
}

void CHyperLink::SetAutoSize(bool on) {
    m_autoSize = on;
    Refit();
}

void CHyperLink::SetColours(const QColor& normal, const QColor& visited, const QColor& hover) {
    m_normal = normal;
    m_visitedColour = visited;
    m_hoverColour = hover;
    ApplyLook();
}

// The opener is not owned and must outlive its use here; null brings back the built-in desktop
// opener.
void CHyperLink::SetOpener(IUrlOpener* opener) { m_opener = opener != nullptr ? opener : &m_desktop; }

void CHyperLink::SetMessageOutlet(std::function<void(const QString&)> outlet) { m_outlet = std::move(outlet); }

QColor CHyperLink::CurrentColour() const {
    if (m_hovering) return m_hoverColour;
    return m_visited ? m_visitedColour : m_normal;
}

bool CHyperLink::IsUnderlinedNow() const { return m_underline == kAlwaysUnderlined || m_hovering; }

void CHyperLink::ApplyLook() {
    m_applying = true;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColour());
    setPalette(pal);
    QFont f = font();
    f.setUnderline(IsUnderlinedNow());
    setFont(f);
    m_applying = false;
    update();
}

void CHyperLink::Refit() {
    if (!m_autoSize) return;
    // Measured underlined whatever the current font, so the size is the same with and without
    // hover.
    QFont underlined = font();
    underlined.setUnderline(true);
    const QSize textSize = QFontMetrics(underlined).size(Qt::TextSingleLine, text());
    const QSize extra(contentsMargins().left() + contentsMargins().right() + 2 * margin(),
                      contentsMargins().top() + contentsMargins().bottom() + 2 * margin());
    const QSize newSize = textSize + extra;
    QRect old = geometry();
    QRect fitted(old.topLeft(), newSize);
    const Qt::Alignment a = alignment();
    // The old rectangle anchors the new one by alignment: a centred label at 10, 100 wide, that
    // shrinks to 60 moves to 10 + (100 - 60) / 2 = 30; without a matching flag the top left corner
    // stays.
    if (a & Qt::AlignVCenter) fitted.moveTop(old.top() + (old.height() - newSize.height()) / 2);
    if (a & Qt::AlignHCenter)
        fitted.moveLeft(old.left() + (old.width() - newSize.width()) / 2);
    else if (a & Qt::AlignRight)
        fitted.moveRight(old.right());
    setGeometry(fitted);
}

void CHyperLink::ShowMessage(const QString& text) {
    if (m_outlet) {
        m_outlet(text);
        return;
    }
    QApplication::beep();
    QMessageBox::warning(window(), QString(), text);
}

void CHyperLink::Activate() {
    // Dropped before the target opens, so the ApplyLook below can show the normal or visited
    // colour although the pointer may still be over the label.
    m_hovering = false;
    if (m_folderMode)
        OpenFolder();
    else
        OpenAddress();
    ApplyLook();
}

void CHyperLink::OpenFolder() {
    // The folder is checked where it is; the process's working folder is never changed.
    const QString folder = LocalPathOf(m_target);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowMessage(QStringLiteral("Path Invalid!"));
        return;
    }
    QList<QUrl> files;
    for (const QString& path : m_files) files.append(QUrl::fromLocalFile(path));
    // Without listed files, or when no file manager answers, the folder itself is opened instead.
    if (!files.isEmpty() && m_opener->ShowItems(files)) return;
    m_opener->OpenUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

void CHyperLink::OpenAddress() {
    QUrl url;
    bool opened = false;
    if (IsWebAddress(m_target, &url)) {
        opened = m_opener->OpenUrl(url);
    } else {
        const QString path = LocalPathOf(m_target);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            opened = m_opener->OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    // A plain file or a missing path leaves opened false and ends here, so m_visited is set only
    // after an opener accepted the target.
    if (!opened) {
        ShowMessage(HyperLinkFailureText(m_target));
        return;
    }
    m_visited = true;
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    ApplyLook();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    m_hovering = false;
    ApplyLook();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_applying) Refit();
}
