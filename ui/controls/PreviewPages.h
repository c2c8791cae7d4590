// The pages of the file preview, built from bytes alone so they can be checked without a window:
// the text view's line starts and page, the hex view's page, and the size limit of both views.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "platform/Types.h"

constexpr u64 kPreviewMaxFileSize = 0x6400000;  // larger files are not shown
constexpr u32 kPreviewWindowSize = 0x100000;    // bytes of the file held at once
constexpr u32 kTextLineBytes = 160;

// Whether a file of this length can be shown by the text and hex views.
inline bool PreviewSizeAccepted(u64 length) { return length <= kPreviewMaxFileSize; }

// Reads length bytes at offset; fewer (or none) when they cannot be read.
using PreviewReader = std::function<QByteArray(u32 offset, u32 length)>;

// The start of every line followed by the size as an end mark: lines end after a line feed or
// after 160 bytes, never inside a two-byte character, and a final line feed makes no empty line.
std::vector<u32> TextLineStarts(const QByteArray& bytes);
// The same over a file of size bytes read in pieces through read; the scan stops at a byte that
// cannot be read.
std::vector<u32> TextLineStarts(const PreviewReader& read, u32 size);

// Where best fit draws an image in a client area: unscaled and centred when it fits, else scaled
// to the width or the height less 2 pixels, keeping its aspect, inside a 1-pixel margin.
QRect BestFitRect(QSize image, QSize client);

// A line's bytes as text: UTF-8 when the bytes are valid UTF-8, else Latin-1; every byte below
// 0x1E becomes a blank.
QString DecodePreviewLine(const QByteArray& bytes);

// The visible text page from first line on (pulled back so that a full page shows when it can).
QString TextPageText(const PreviewReader& read, const std::vector<u32>& starts, u32 firstLine, u32 pageLines);

// The hex page: a header line, then 16 bytes a line with their characters.
QString HexPageText(const PreviewReader& read, u32 fileSize, u32 firstLine, u32 pageLines);

// Lines of the hex view of a file.
inline u32 HexLineCount(u32 fileSize) { return fileSize / 16 + (fileSize % 16 != 0 ? 1 : 0); }

// The text line that holds an offset; 0 at or past the end.
u32 TextLineFromOffset(const std::vector<u32>& starts, u32 offset);
