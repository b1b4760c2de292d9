#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace picture {

// The whole file; a Qt resource path (":/...") works too. Throws Error naming the file; a file
// over 1 GiB is refused as too large for a picture.
QByteArray readWholeFile(const QString& path);

// How long a picture file may be, judged from its first bytes (pictureHeadBytes of them, or the
// whole file when it is shorter). May throw, to refuse the file from its start alone.
using SizeBound = std::function<qint64(const QByteArray& head)>;
inline constexpr qsizetype pictureHeadBytes = 256 * 1024;
// readWholeFile, reading the head first and never more than bound allows (nor 1 GiB): a longer
// file is refused as too large, whatever size the system says it has.
QByteArray readPictureFile(const QString& path, const SizeBound& bound);

// Replaces path with data through a temporary file in the same folder, so a failure at
// any point leaves the old file as it was. A file without write permission is refused
// even for the superuser, whom rename would not stop.
void writeFileAtomically(const QString& path, const QByteArray& data);

// The two halves of that write, for a caller that must do something in between (store a record
// whose pictures these are). stageFile writes data to a new hidden file in folder, on the disk
// before it returns, and gives its path; nothing else changes. Errors name reportAs (the file the
// data is meant for), or the staged file when that is not known yet. The staged file is held
// (open, with a lock every copy's sweep honours) until it is published or discarded.
QString stageFile(const QString& folder, const QByteArray& data, const QString& reportAs = {});
// Throws, naming path, unless a staged file may take its place (a folder or a file without write
// permission may not).
void checkReplaceable(const QString& path);
// Puts the staged file in place of path in one step, on the disk before it returns (the folder
// too); an old file's permissions carry over.
void publishFile(const QString& staged, const QString& path);
void discardStaged(const QString& staged);
// Removes the staged files that saves killed before publishing left in folder; never one still
// held. Every publish sweeps its folder; a program also sweeps when it opens its pictures.
void sweepAbandoned(const QString& folder);

// A lock on a folder that every copy of the program honours, wherever it runs: the check that a
// file there is still the one read and the replace that follows are one step under it. The system
// drops it with the holder, killed or not.
class FolderLock {
public:
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    friend std::unique_ptr<FolderLock> lockFolder(const QString& folder, int waitMs);
    explicit FolderLock(qintptr handle) : m_handle(handle) {}
    qintptr m_handle;
};
// Waits up to waitMs while another holds it; null when it is still held then. Throws, naming the
// folder, when it cannot be locked at all.
std::unique_ptr<FolderLock> lockFolder(const QString& folder, int waitMs);
// For tests: called when lockFolder finds the lock held, before it waits.
void setLockWaitHook(std::function<void()> hook);

// Changes whenever the file at path is replaced or rewritten; empty when there is none.
QByteArray fileVersion(const QString& path);

// The system's text for an errno value, in English whatever the locale.
QString systemErrorText(int error);

} // namespace picture
