// The preview of one extracted file in three tabs: its text and its hex dump, which never hold the
// whole file (a 1 MiB window over it; only the visible page is built), sharing one scroll bar
// that keeps the place in the file across tabs, and its picture, fitted or at actual size.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <vector>

#include "platform/Types.h"
#include "ui/controls/PreviewPages.h"

class QPlainTextEdit;
class QScrollBar;
class QTabBar;
class CButtonPlus;

// A file read through a window of at most 1 MiB. Refuses files above the preview limit.
class PreviewWindowFile {
public:
    bool Open(const QString& path);
    u32 Size() const { return m_size; }
    bool IsOpen() const { return m_open; }
    // Up to length bytes at offset (fewer at the end; none when they cannot be read).
    QByteArray Read(u32 offset, u32 length);
    PreviewReader Reader() {
        return [this](u32 offset, u32 length) { return Read(offset, length); };
    }

private:
    QFile m_file;
    bool m_open = false;
    u32 m_size = 0;
    QByteArray m_window;
    u32 m_windowStart = 0;
};

class CImageWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CImageWindow(QWidget* parent = nullptr);
    // False, and the message (string 181) shown, when the file is no picture the reader can
    // decode within its allocation limit.
    bool LoadImage(const QString& path);
    void SetBestFit(bool bestFit);
    bool BestFit() const { return m_bestFit; }
    bool HasImage() const { return !m_image.isNull(); }
    QString Message() const { return m_message; }
    // The rectangle the image is drawn into, in viewport coordinates.
    QRect DrawnRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateBars();
    bool m_bestFit = true;
    QString m_message;
    QImage m_image;
};

class CFilePreViewDlg : public QDialog {
    Q_OBJECT
public:
    enum Tab { kText = 0, kHex = 1, kImage = 2 };
    explicit CFilePreViewDlg(QWidget* parent = nullptr);

    // The extracted file and the name it had; call before exec.
    void SetFile(const QString& path, const QString& displayName);

    int CurrentTab() const;
    void ShowTab(int tab);
    QPlainTextEdit* TextView() const { return m_text; }
    QPlainTextEdit* HexView() const { return m_hex; }
    QScrollBar* ScrollBar() const { return m_bar; }
    CImageWindow* ImageWindow() const { return m_image; }
    u32 TextLineCount() const { return m_starts.empty() ? 0 : static_cast<u32>(m_starts.size() - 1); }
    u32 HexLines() const { return HexLineCount(m_file.Size()); }
    int PageLines() const;
    int RefreshCount() const { return m_refreshes; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnScroll(int position);
    void Refresh(bool force);
    void DoRefresh();
    QString PageText() const;

    PreviewWindowFile m_file;
    std::vector<u32> m_starts;
    QTabBar* m_tabs;
    QPlainTextEdit* m_text;
    QPlainTextEdit* m_hex;
    QScrollBar* m_bar;
    CImageWindow* m_image;
    CButtonPlus* m_bestFit;
    CButtonPlus* m_actualSize;
    QWidget* m_imagePage;
    int m_unit = kText;  // which view's lines the bar counts
    QElapsedTimer m_lastRefresh;
    QTimer m_trailing;  // the refresh a throttled burst still owes
    int m_refreshes = 0;
};
