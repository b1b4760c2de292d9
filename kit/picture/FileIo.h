#pragma once
#include <QByteArray>
#include <QString>

namespace picture {

// The whole file; a Qt resource path (":/...") works too. Throws Error naming the file.
QByteArray readWholeFile(const QString& path);

// Replaces path with data through a temporary file in the same folder, so a failure at
// any point leaves the old file as it was. A file without write permission is refused
// even for the superuser, whom rename would not stop.
void writeFileAtomically(const QString& path, const QByteArray& data);

// The system's text for an errno value, in English whatever the locale.
QString systemErrorText(int error);

} // namespace picture
