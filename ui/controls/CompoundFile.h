// A read-only reader of compound files (the container of Word and Excel documents), enough to
// tell which streams the root storage holds. Every number in the file is checked: sector
// numbers against the file, chains against loops, the table extension (DIFAT) past its 109 header
// entries likewise.
#pragma once

#include <QString>
#include <QStringList>

// The names of the streams directly in the root storage; false when the file is no compound file
// or is damaged.
bool ReadCompoundRootStreams(const QString& path, QStringList* names);

// A compound file whose root holds a "WordDocument", "Book" or "Workbook" stream (names compare
// without case).
bool IsOfficeDocument(const QString& path);
