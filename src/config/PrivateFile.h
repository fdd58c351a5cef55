#pragma once

#include <QByteArray>
#include <QString>

// Files that only their owner may read, such as an API key: written whole under another name
// with the owner's permissions from the first byte, then renamed into place, so that nobody
// ever sees a half-written file or one others may read. A link in the file's place is
// replaced, never written through. False when the file could not be written; the old one is
// kept then.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

// Up to maxBytes of a private file; empty when there is none, or when something else stands in
// its place: a link (which would hand out whatever file it points to), a pipe or a device.
QByteArray readPrivateFile(const QString& path, qsizetype maxBytes);
