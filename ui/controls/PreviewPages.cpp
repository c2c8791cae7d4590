/*
 * Builds preview pages from bytes fetched through a reader callback. The text view first scans the
 * file into a table of line starts, which TextPageText then uses to read and decode just the lines
 * of one page; the hex view needs no table, since each line's offset is its number times 16. Both
 * pull the first line back near the end of the file and leave out lines that come back short. The
 * table ends with the file size, so line n covers the bytes from starts[n] up to starts[n + 1].
 */
#include "ui/controls/PreviewPages.h"

#include <QStringDecoder>
#include <algorithm>

std::vector<u32> TextLineStarts(const QByteArray& bytes) {
    const u32 size = static_cast<u32>(std::min<qsizetype>(bytes.size(), static_cast<qsizetype>(kPreviewMaxFileSize)));
    return TextLineStarts([&bytes](u32 offset, u32 length) { return bytes.mid(offset, length); }, size);
}

std::vector<u32> TextLineStarts(const PreviewReader& read, u32 size) {
    QByteArray chunk;
    u32 chunkStart = 0;
    std::vector<u32> starts{0};
    u32 lineStart = 0;
    u32 high = 0;  // consecutive bytes of 0x80 or more
    // The last byte is never examined, which is why a final line feed opens no empty line. The
    // size test comes first because size - 2 would wrap for 0 or 1.
    for (u32 i = 0; size >= 2 && i <= size - 2; ++i) {
        if (i < chunkStart || i >= chunkStart + static_cast<u32>(chunk.size())) {
            chunkStart = i;
            chunk = read(i, std::min(kPreviewWindowSize, size - i));
            // The rest of the file then becomes one last line through the end mark; TextPageText
            // shows at most 160 bytes of it.
            if (chunk.isEmpty()) break;  // unreadable: the scan ends here
        }
        const auto byte = static_cast<unsigned char>(chunk[i - chunkStart]);
        high = byte >= 0x80 ? high + 1 : 0;
        if (i - lineStart + 1 == kTextLineBytes) {
            // An odd run of high bytes means byte 160 opens a pair. With 159 ASCII bytes and then
            // a pair at 159 and 160, the next line starts at 159.
            if (high % 2 == 1) {
                // The first half of a two-byte character: it starts the next line.
                starts.push_back(i);
                lineStart = i;
                high -= 1;  // the byte is counted again below
                // Cancels the loop's increment so the same byte is read again as the first of its
                // new line.
                --i;
                continue;
            }
            starts.push_back(i + 1);
            lineStart = i + 1;
        } else if (byte == 0x0A) {
            starts.push_back(i + 1);
            lineStart = i + 1;
        }
    }
    // An empty file keeps the single entry 0, which counts as no lines.
    if (starts.back() < size) starts.push_back(size);
    return starts;
}

QString DecodePreviewLine(const QByteArray& bytes) {
    QByteArray clean = bytes;
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x1E) c = ' ';
    // Stateless makes a sequence cut off at the end an error, so one bad or split character turns
    // the whole line to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(clean);
    if (utf8.hasError()) return QString::fromLatin1(clean);
    return text;
}

namespace {

void ClampFirst(u32& first, u32 pageLines, u32 lineCount) {
    // With 100 lines and pages of 10, a first line of 95 becomes 90. The 64-bit sum cannot wrap.
    if (static_cast<u64>(first) + pageLines > lineCount) first = lineCount > pageLines ? lineCount - pageLines : 0;
}

QString CharsOf(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x1E ? QChar(u'.') : QChar(b);
    }
    return out;
}

}  // namespace

QString TextPageText(const PreviewReader& read, const std::vector<u32>& starts, u32 firstLine, u32 pageLines) {
    const u32 lineCount = starts.empty() ? 0 : static_cast<u32>(starts.size() - 1);
    ClampFirst(firstLine, pageLines, lineCount);
    QString out;
    for (u32 line = firstLine; line < std::min<u64>(static_cast<u64>(firstLine) + pageLines, lineCount); ++line) {
        const u32 length = std::min(starts[line + 1] - starts[line], kTextLineBytes);
        const QByteArray bytes = read(starts[line], length);
        if (static_cast<u32>(bytes.size()) < length) continue;  // unreadable: left out
        out += DecodePreviewLine(bytes) + QStringLiteral("\t\r\n");
    }
    return out;
}

QString HexPageText(const PreviewReader& read, u32 fileSize, u32 firstLine, u32 pageLines) {
    const u32 lineCount = HexLineCount(fileSize);
    ClampFirst(firstLine, pageLines, lineCount);
    QString out = QStringLiteral("Offset  \t\t\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\tA\tB\tC\tD\tE\tF\r\n");
    for (u32 line = firstLine; line < std::min<u64>(static_cast<u64>(firstLine) + pageLines, lineCount); ++line) {
        const u32 offset = line * 16;
        // The comparison is strict, so the last line is never full: in a 20-byte file it has
        // offset 16, length 4 and 12 blank cells.
        const bool full = static_cast<u64>(offset) + 16 < fileSize;
        const u32 length = full ? 16 : fileSize - offset;
        const QByteArray bytes = read(offset, length);
        if (static_cast<u32>(bytes.size()) < length) continue;
        QString text = QStringLiteral("%1\t\t").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
        for (u32 i = 0; i < length; ++i) {
            text += QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
            if (!full || i + 1 < length) text += QLatin1Char('\t');
        }
        if (!full)
            for (u32 i = length; i < 16; ++i) text += QStringLiteral(" \t");
        text += QStringLiteral("\t\t") + CharsOf(bytes) + QStringLiteral("\t\r\n");
        out += text;
    }
    return out;
}

u32 TextLineFromOffset(const std::vector<u32>& starts, u32 offset) {
    if (starts.size() < 2 || offset >= starts.back()) return 0;
    const auto it = std::upper_bound(starts.begin(), starts.end() - 1, offset);
    return static_cast<u32>(it - starts.begin()) - 1;
}

QRect BestFitRect(QSize image, QSize client) {
    const int iw = image.width(), ih = image.height(), cw = client.width(), ch = client.height();
    if (iw <= 0 || ih <= 0 || cw <= 0 || ch <= 0) return {};
    if (iw <= cw && ih <= ch) return QRect((cw - iw) / 2, (ch - ih) / 2, iw, ih);
    const double rw = static_cast<double>(iw) / cw;
    const double rh = static_cast<double>(ih) / ch;
    if (rh < rw) {
        // An 800 x 600 image in 400 x 400 gets height 600 * 400 / 800 - 2 = 298 and lands at (1,
        // 51), 398 wide.
        const int h = static_cast<int>(static_cast<i64>(ih) * cw / iw) - 2;
        return QRect(1, (ch - h) / 2, cw - 2, h);
    }
    const int w = static_cast<int>(static_cast<i64>(iw) * ch / ih) - 2;
    return QRect((cw - w) / 2, 1, w, ch - 2);
}
