// The part of FileIo that is the same on every system; FileIoSystem.h names the rest.
#include "kit/picture/FileIo.h"
#include "kit/picture/FileIoSystem.h"
#include "kit/picture/Limits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>

namespace picture {

namespace fileio {

void openFailed(const QString& path, const QString& why)
{
    throw Error(QCoreApplication::translate("picture", "Cannot open file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), why));
}

void createFailed(const QString& fullPath, const QString& why)
{
    throw Error(QCoreApplication::translate("picture", "Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(fullPath), why));
}

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

namespace {
std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}
std::map<QString, qintptr>& held()
{
    static std::map<QString, qintptr> files;
    return files;
}
} // namespace

void hold(const QString& staged, qintptr handle)
{
    const std::lock_guard<std::mutex> l(heldMutex());
    held()[staged] = handle;
}

void letGo(const QString& staged)
{
    qintptr handle = 0;
    {
        const std::lock_guard<std::mutex> l(heldMutex());
        const auto it = held().find(staged);
        if (it == held().end()) return;
        handle = it->second;
        held().erase(it);
    }
    closeHeld(handle);
}

namespace {
std::function<void()>& lockWaitHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void tellLockWait()
{
    if (lockWaitHook()) lockWaitHook()();
}

} // namespace fileio

void setLockWaitHook(std::function<void()> hook) { fileio::lockWaitHook() = std::move(hook); }

namespace {

// Far beyond any photograph within the pixel limit, short of what a QByteArray can hold.
constexpr qint64 maxFileSize = qint64(1) << 30;

} // namespace

QByteArray readWholeFile(const QString& path) { return readPictureFile(path, {}); }

QByteArray readPictureFile(const QString& path, const SizeBound& bound)
{
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(
                QCoreApplication::translate("picture", "Cannot open file \"%1\". %2").arg(path, file.errorString()));
        return file.readAll();
    }
    fileio::Reader file(path);
    const auto tooLarge = [&] {
        return Error(QCoreApplication::translate("picture", "File \"%1\" is too large for a picture.")
                         .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    };
    if (file.size() > maxFileSize) throw tooLarge();
    // The size the system gives is only a hint (a file of /proc says 0 and has no end): what is
    // read stops at the limit, which the file's first bytes set once they are in.
    qint64 limit = maxFileSize;
    bool judged = !bound;
    QByteArray data;
    const auto judge = [&] {
        limit = std::min(maxFileSize, bound(data));
        judged = true;
    };
    data.reserve(qsizetype(std::min<qint64>(file.size(), judged ? maxFileSize : pictureHeadBytes)) + 65536);
    for (;;) {
        if (!judged && data.size() >= pictureHeadBytes) {
            judge();
            if (file.size() > limit || data.size() > limit) throw tooLarge();
            data.reserve(qsizetype(std::max<qint64>(file.size(), data.size())) + 65536);
        }
        if (data.capacity() - data.size() < 4096) data.reserve(data.capacity() * 2);
        const qsizetype had = data.size();
        // One byte past the limit tells that the file is longer.
        const qint64 upTo = judged ? limit + 1 : pictureHeadBytes;
        data.resize(qsizetype(std::min<qint64>(data.capacity(), upTo)));
        const qint64 n = file.read(data.data() + had, data.size() - had);
        data.resize(had + qsizetype(n));
        if (n == 0) break;
        if (data.size() > limit) throw tooLarge();
    }
    if (!judged && !data.isEmpty()) {
        judge();
        if (data.size() > limit) throw tooLarge();
    }
    return data;
}

void writeFileAtomically(const QString& path, const QByteArray& data)
{
    checkReplaceable(path);
    const QString staged = stageFile(QFileInfo(fileio::absolute(path)).absolutePath(), data, path);
    struct Discard {
        const QString& file;
        bool keep = false;
        ~Discard()
        {
            if (!keep) discardStaged(file);
        }
    } discard{staged};
    publishFile(staged, path);
    discard.keep = true;
}

} // namespace picture
