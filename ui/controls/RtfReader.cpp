/*
 * Reads RTF into paragraphs of formatted runs and shows them in a view that cannot be selected or
 * copied from. CRtfPreviewerDlg::SetFile reads the file, ParseRtf makes an RtfDocument from the
 * bytes and BuildRtfDocument writes that into the view's text document. The parser is one pass
 * over the bytes with a stack of group states; bytes in the document's code page are gathered and
 * decoded together. Damaged input is not reported: the parser keeps what it could read.
 */
#include "ui/controls/RtfReader.h"

#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstring>
#include <iconv.h>

namespace {

constexpr qint64 kMaxRtfFileSize = 64 * 1024 * 1024;

// The settings that a group inherits from its parent and gives up at its closing brace.
struct GroupState {
    bool bold = false, italic = false, underline = false;
    bool skip = false;  // a destination whose text is not shown
    int unicodeSkip = 1;
};

// Bytes of the document's code page to text, through iconv; Latin-1 when the page is unknown.
QString DecodeCodePage(const QByteArray& bytes, int codePage) {
    if (bytes.isEmpty()) return {};
    const QByteArray name = "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open("UTF-8", name.constData());
    // An unknown page name is not an error for the caller; each byte then becomes one character.
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
    // Four output bytes for each input byte, and a few spare ones for the replacement character.
    QByteArray out(bytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // Success means the input is used up. On failure iconv has moved the pointers to the byte
        // it stopped at, so the loop resumes there.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
        // An invalid byte: shown as a replacement character, then on with the next one.
        if (outLeft < 4) break;
        std::memcpy(o, "\xEF\xBF\xBD", 3);
        o += 3, outLeft -= 3;
        ++in, --inLeft;
    }
    iconv_close(cd);
    return QString::fromUtf8(out.constData(), static_cast<qsizetype>(o - out.data()));
}

// Compares whole words with case. The parser asks only about the first control word of a group, so
// the same word later in a group hides nothing.
bool IsSkippedDestination(const QByteArray& word) {
    static const char* const skipped[] = {"pict", "object", "fonttbl", "colortbl", "stylesheet", "info", "header",
                                          "footer", "headerl", "headerr", "footerl", "footerr", "listtable",
                                          "listoverridetable", "themedata", "datastore", "xmlnstbl", "generator",
                                          "rsidtbl", "latentstyles", "fldinst", "bkmkstart", "bkmkend", "field_inst"};
    for (const char* s : skipped)
        if (word == s) return true;
    return false;
}

class Parser {
public:
    explicit Parser(const QByteArray& bytes) : m_in(bytes) {}

    RtfDocument Run() {
        // One paragraph and one state exist from the start and are never removed, so back() is
        // valid on both wherever the parser uses it.
        m_doc.paragraphs.emplace_back();
        m_stack.push_back(GroupState{});
        int ignoredDepth = 0;  // groups beyond the depth bound, whose content is dropped
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // Gathered bytes belong to the group they were read in, so they go out before the
                // stack changes. The closing brace does the same.
                FlushBytes();
                // Once one group is dropped, the groups inside it are only counted, so that the
                // matching closing braces bring the count back to 0 and parsing resumes in the
                // right group.
                if (static_cast<int>(m_stack.size()) >= kMaxRtfDepth || ignoredDepth > 0) {
                    ++ignoredDepth;
                    continue;
                }
                // The copy carries the formatting and the skip flag into the new group.
                m_stack.push_back(m_stack.back());
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                FlushBytes();
                if (ignoredDepth > 0) {
                    --ignoredDepth;
                    continue;
                }
                if (m_stack.size() > 1) m_stack.pop_back();  // an extra closing brace is ignored
                m_groupStart = false;
                continue;
            }
            if (ignoredDepth > 0) {
                ++m_pos;
                continue;
            }
            if (c == '\\') {
                ControlWord();
                m_groupStart = false;
                continue;
            }
            ++m_pos;
            m_groupStart = false;
            // Line breaks in the source are only layout; paragraphs come from control words.
            if (c == '\r' || c == '\n') continue;
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Held back and not decoded singly, because a character of the code page may take
                // more than one byte.
                m_bytes += c;  // raw bytes of the code page
                continue;
            }
            FlushBytes();
            Append(QString(QChar::fromLatin1(c)));
        }
        // Bytes at the very end have no following character to flush them. After that, trailing
        // paragraphs without runs are dropped, down to one.
        FlushBytes();
        while (m_doc.paragraphs.size() > 1 && m_doc.paragraphs.back().runs.empty()) m_doc.paragraphs.pop_back();
        return std::move(m_doc);
    }

private:
    void Append(const QString& text) {
        const GroupState& g = m_stack.back();
        if (g.skip || text.isEmpty()) return;
        auto& runs = m_doc.paragraphs.back().runs;
        // Text joins the last run while its formatting is the same, so a run grows character by
        // character and a new one starts only at a change.
        if (runs.empty() || runs.back().bold != g.bold || runs.back().italic != g.italic || runs.back().underline != g.underline)
            runs.push_back(RtfRun{QString(), g.bold, g.italic, g.underline});
        runs.back().text += text;
    }

    void FlushBytes() {
        if (m_bytes.isEmpty()) return;
        const QByteArray bytes = m_bytes;
        m_bytes.clear();
        Append(DecodeCodePage(bytes, m_codePage));
    }

    void SkipUnicodeFallback(int count) {
        // The characters that stand in for a \u character: plain characters, \'hh or a control.
        while (count > 0 && m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            // A brace ends the fallback early and stays unread, so Run still sees it and the group
            // stack stays balanced.
            if (c == '{' || c == '}') return;
            if (c == '\\') {
                // Backslash, quote and two digits. A jump past a cut-off end is harmless because
                // the loops test the position before reading.
                if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == '\'') m_pos += 4;
                else {
                    ++m_pos;
                    while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos]))) ++m_pos;
                    if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_in[m_pos])))) {
                        ++m_pos;
                        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) ++m_pos;
                    }
                    if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
                }
            } else if (c != '\r' && c != '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                // Line breaks are passed over without being counted.
                continue;
            }
            --count;
        }
    }

    // Entered with the position on the backslash; leaves it behind the word, its number and one
    // closing blank, or behind the symbol.
    void ControlWord() {
        ++m_pos;  // the backslash
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            if (c == '\'') {
                if (m_pos + 2 <= m_in.size()) {
                    bool ok = false;
                    const int value = m_in.mid(m_pos, 2).toInt(&ok, 16);
                    m_pos += 2;
                    // Added without a flush, so neighbouring escapes such as \'82\'a0 reach the
                    // decoder together as one multi-byte character.
                    if (ok) m_bytes += static_cast<char>(value);
                } else {
                    m_pos = m_in.size();  // cut off inside the escape
                }
                return;
            }
            FlushBytes();
            if (c == '*') {
                // Run clears m_groupStart only after this call, so the flag still tells whether
                // the star came first in its group.
                if (m_groupStart) m_stack.back().skip = true;  // an optional destination we do not know
                return;
            }
            if (c == '\\' || c == '{' || c == '}') Append(QString(QChar::fromLatin1(c)));
            else if (c == '~') Append(QString(QChar(0xA0)));
            else if (c == '_') Append(QStringLiteral("-"));
            else if (c == '\r' || c == '\n') NewParagraph();
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])) && m_pos - start < 32) ++m_pos;
        // Stops at 32 letters; the rest of a longer word is read as text.
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasParam = false;
        long long param = 0;
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_in[m_pos])))) {
            const qsizetype p = m_pos;
            ++m_pos;
            while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])) && m_pos - p < 11) ++m_pos;
            // At most 11 characters with the sign, which fits a long long. A minus sign alone
            // fails to convert and leaves hasParam false.
            param = m_in.mid(p, m_pos - p).toLongLong(&hasParam);
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
        if (word != "u") FlushBytes();
        // The reference stays valid because nothing below pushes or pops the stack.
        GroupState& g = m_stack.back();
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParam || param != 0;
        if (word == "par" || word == "sect" || word == "page") NewParagraph();
        else if (word == "line") Append(QString(QChar(QChar::LineSeparator)));
        else if (word == "tab") Append(QStringLiteral("\t"));
        else if (word == "b") g.bold = on;
        else if (word == "i") g.italic = on;
        else if (word == "ul") g.underline = on;
        else if (word == "ulnone") g.underline = false;
        else if (word == "plain") g.bold = g.italic = g.underline = false;
        else if (word == "ansicpg" && hasParam && param > 0 && param < 100000) m_codePage = static_cast<int>(param);
        else if (word == "uc" && hasParam && param >= 0 && param < 10) g.unicodeSkip = static_cast<int>(param);
        else if (word == "u" && hasParam) {
            FlushBytes();
            long long code = param < 0 ? param + 65536 : param;
            if (code < 0 || code > 0xFFFF) code = 0xFFFD;
            Append(QString(QChar(static_cast<char16_t>(code))));
            SkipUnicodeFallback(g.unicodeSkip);
        } else if (m_groupStart && IsSkippedDestination(word)) {
            // Groups inside inherit the flag, so the whole destination stays hidden until its own
            // closing brace restores the outer state.
            g.skip = true;
        }
    }

    void NewParagraph() {
        // Paragraph marks inside a hidden destination must not break up the visible text.
        if (m_stack.back().skip) return;
        m_doc.paragraphs.emplace_back();
    }

    // Only a reference: the caller's bytes must outlive the parser.
    const QByteArray& m_in;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_stack;
    RtfDocument m_doc;
    QByteArray m_bytes;
    // Used until an \ansicpg word names another page.
    int m_codePage = 1252;
    // True from an opening brace until the next byte or control word has been handled.
    bool m_groupStart = false;
};

}  // namespace

QString RtfParagraph::PlainText() const {
    QString out;
    for (const RtfRun& r : runs) out += r.text;
    return out;
}

QString RtfDocument::PlainText() const {
    QStringList lines;
    for (const RtfParagraph& p : paragraphs) lines << p.PlainText();
    return lines.join(QLatin1Char('\n'));
}

RtfDocument ParseRtf(const QByteArray& bytes) { return Parser(bytes).Run(); }

void BuildRtfDocument(const RtfDocument& rtf, QTextDocument* document) {
    document->clear();
    QTextCursor cursor(document);
    bool first = true;
    for (const RtfParagraph& p : rtf.paragraphs) {
        // A cleared document already has one block, so a block is inserted only between
        // paragraphs; otherwise the text would begin with an empty line.
        if (!first) cursor.insertBlock();
        first = false;
        for (const RtfRun& r : p.runs) {
            // A fresh format for each run, so nothing carries over from the one before.
            QTextCharFormat format;
            format.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(r.italic);
            format.setFontUnderline(r.underline);
            cursor.insertText(r.text, format);
        }
    }
}

CCopyLimitedRichEditCtrl::CCopyLimitedRichEditCtrl(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Must follow setReadOnly, which sets interaction flags of its own and would allow selection
    // by mouse again.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // The keys handled in keyPressEvent arrive only while the view has the focus.
    setFocusPolicy(Qt::StrongFocus);
}

// Scrolls through the scroll bars directly, since the view has no text interaction. Every key is
// accepted, so none goes on to the parent; Escape pressed here does not reach the dialog.
void CCopyLimitedRichEditCtrl::keyPressEvent(QKeyEvent* event) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        event->accept();  // no selection, copy or paste by keys
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Up: v->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_Right: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Left: h->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    default: event->accept(); return;
    }
    event->accept();
}

CRtfPreviewerDlg::CRtfPreviewerDlg(QWidget* parent) : QDialog(parent), m_view(new CCopyLimitedRichEditCtrl(this)) {
    resize(459, 405);  // 262 x 249 dialog units of a 9-point face
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

// On failure the title has already changed but the view keeps its former content.
bool CRtfPreviewerDlg::SetFile(const QString& path, const QString& title) {
    setWindowTitle(title);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A file above 64 MiB is cut there, and the parser takes the shortened text as it is.
    const QByteArray bytes = file.read(kMaxRtfFileSize);
    BuildRtfDocument(ParseRtf(bytes), m_view->document());
    m_view->verticalScrollBar()->setValue(0);
    return true;
}
