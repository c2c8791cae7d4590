/*
 * Tests for RTF by reading at most the first and last 512 bytes of a file.
 */
#include "ui/controls/RtfPreview.h"

#include <QFile>

bool IsRtfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    if (size <= 4) return false;
    const QByteArray head = file.read(512);
    if (head.size() < 5 || head.left(4).toLower() != "{\\rt") return false;
    QByteArray tail = head;
    // A shorter file is already whole in head; one of 600 bytes is read again from offset 88.
    if (size > 512) {
        if (!file.seek(size - 512)) return false;
        tail = file.read(512);
    }
    for (qsizetype i = tail.size() - 1; i >= 0; --i) {
        const char c = tail[i];
        if (c == '\r' || c == '\n' || c == '\0') continue;
        return c == '}';
    }
    return false;
}
