// Our own reader of RTF documents for the preview: a plain parser into paragraphs of runs, and a
// builder that writes them into a QTextDocument through a cursor (no HTML, no resources). The
// document is hostile: group depth is bounded, pictures, objects and unknown optional groups are
// skipped, and brace errors end groups or the document without harm.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextEdit>
#include <QDialog>
#include <vector>

class QTextDocument;

constexpr int kMaxRtfDepth = 64;

struct RtfRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct RtfParagraph {
    std::vector<RtfRun> runs;
    QString PlainText() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    QString PlainText() const;  // paragraphs joined by "\n"
};

RtfDocument ParseRtf(const QByteArray& bytes);
void BuildRtfDocument(const RtfDocument& rtf, QTextDocument* document);

// A read-only view from which nothing can be selected or copied: no text interaction, no context
// menu; arrows, page keys and the wheel scroll it.
class CCopyLimitedRichEditCtrl : public QTextEdit {
    Q_OBJECT
public:
    explicit CCopyLimitedRichEditCtrl(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CRtfPreviewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRtfPreviewerDlg(QWidget* parent = nullptr);
    // Reads the file (at most 64 MiB) and shows it; false when it cannot be read.
    bool SetFile(const QString& path, const QString& title);
    CCopyLimitedRichEditCtrl* View() const { return m_view; }

private:
    CCopyLimitedRichEditCtrl* m_view;
};
