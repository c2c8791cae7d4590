// A label that opens a web address or a folder when clicked. Nothing is ever run through a command
// line: an address must be an http or https URL, a folder must exist, and a plain file is never
// opened (the desktop's opener might run it). What opens the target is injectable.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

// Hands a target to the desktop.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    // Opens an http(s) URL or a folder's file URL; false when nothing took it.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Shows the files (file URLs) selected in their folder's window; false when no file manager
    // answered.
    virtual bool ShowItems(const QList<QUrl>& files) = 0;
};

// The desktop's opener (QDesktopServices) and the file manager's ShowItems call over D-Bus.
class DesktopUrlOpener : public IUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override;
    bool ShowItems(const QList<QUrl>& files) override;
};

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    static constexpr int kUnderlineWhileHovering = -1;
    static constexpr int kAlwaysUnderlined = 1;

    // folderMode: the target is a folder whose listed files are shown selected; otherwise it is
    // a web address.
    explicit CHyperLink(bool folderMode = false, QWidget* parent = nullptr);

    // Stores the target (also the tooltip); an empty window text takes it, and the label is
    // re-fitted to its text.
    void SetURL(const QString& target);
    QString URL() const { return m_target; }
    void SetFilesToSelect(std::vector<QString> paths) { m_files = std::move(paths); }
    void SetUnderlineMode(int mode);
    void SetAutoSize(bool on);
    void SetColours(const QColor& normal, const QColor& visited, const QColor& hover);

    // Tests inject their own opener and read the boxes instead of showing them.
    void SetOpener(IUrlOpener* opener);
    void SetMessageOutlet(std::function<void(const QString&)> outlet);

    bool IsVisited() const { return m_visited; }
    bool IsHovering() const { return m_hovering; }
    QColor CurrentColour() const;
    bool IsUnderlinedNow() const;

    // What a click does; the mouse handler calls it.
    void Activate();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OpenFolder();
    void OpenAddress();
    void Refit();
    void ApplyLook();
    void ShowMessage(const QString& text);

    bool m_folderMode;
    std::vector<QString> m_files;
    QColor m_normal, m_visitedColour, m_hoverColour;
    bool m_hovering = false;
    bool m_visited = false;
    int m_underline = kUnderlineWhileHovering;
    bool m_autoSize = true;
    QString m_target;
    DesktopUrlOpener m_desktop;
    IUrlOpener* m_opener = &m_desktop;
    std::function<void(const QString&)> m_outlet;
    bool m_applying = false;
};

// The failure text of an address that could not be opened: string 238 followed by 226 when the
// target's folder is missing, 227 when the folder is there but the file is not, else 235.
QString HyperLinkFailureText(const QString& target);
