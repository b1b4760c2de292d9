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

// The two halves of that write, for a caller that must do something in between (store a record
// whose pictures these are). stageFile writes data to a new hidden file in folder, on the disk
// before it returns, and gives its path; nothing else changes. Errors name reportAs (the file the
// data is meant for), or the staged file when that is not known yet.
QString stageFile(const QString& folder, const QByteArray& data, const QString& reportAs = {});
// Throws, naming path, unless a staged file may take its place (a folder or a file without write
// permission may not).
void checkReplaceable(const QString& path);
// Puts the staged file in place of path in one step; an old file's permissions carry over.
void publishFile(const QString& staged, const QString& path);
void discardStaged(const QString& staged);

// Changes whenever the file at path is replaced or rewritten; empty when there is none.
QByteArray fileVersion(const QString& path);

// The system's text for an errno value, in English whatever the locale.
QString systemErrorText(int error);

} // namespace picture
