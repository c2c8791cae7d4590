// Recognising RTF files for their own preview.
#pragma once

#include <QString>

// True when the file starts with "{\rt" (any case) and its last byte other than carriage returns,
// line feeds and zeros is "}". Files of 4 bytes or less, and files that cannot be read, are not.
bool IsRtfFile(const QString& path);
