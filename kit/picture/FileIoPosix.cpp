// FileIo's system part on POSIX; FileIoWindows.cpp holds the Windows one.
#include "kit/picture/FileIo.h"
#include "kit/picture/FileIoSystem.h"
#include "kit/picture/Limits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {
namespace {

using fileio::absolute;
using fileio::createFailed;
using fileio::openFailed;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A save killed between staging and publishing leaves its staged file behind, unlocked now that
// its holder is gone. One we cannot lock is a save under way, however old it looks. Where the file
// system has no such locks, and for the names older versions used, only age tells: one more than
// an hour old is certainly abandoned.
void sweepFolder(const QByteArray& folder)
{
    constexpr time_t abandonedAfter = 60 * 60;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    const int at = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (!entry.startsWith('.') || !entry.endsWith(".tmp") || entry.size() <= 5) continue;
        struct stat st {};
        if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const bool old = now - st.st_mtime > abandonedAfter;
        if (!entry.startsWith(".staged-")) {
            if (old) ::unlinkat(at, e->d_name, 0);
            continue;
        }
        Fd fd(::openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        int locked = -1;
        do locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0 && (errno == EWOULDBLOCK || !old)) continue;
        // The name must still be the file we locked, not one staged anew under it since.
        struct stat opened {
        }, named{};
        if (::fstat(fd.get(), &opened) == 0 && ::fstatat(at, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(opened, named))
            ::unlinkat(at, e->d_name, 0);
    }
    ::closedir(dir);
}

// The renames in a folder reach the disk with it, not at the system's leisure.
void syncFolder(const QString& fullPath)
{
    const QString folder = QFileInfo(fullPath).absolutePath();
    Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot sync a folder (some network ones) says so; only a failed write counts.
    if (fd.get() >= 0 && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        createFailed(fullPath, systemErrorText(errno));
}

} // namespace

namespace fileio {

Reader::Reader(const QString& path) : m_path(path)
{
    // Without O_NONBLOCK a FIFO of that name would hold us at open() for ever.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) openFailed(path, systemErrorText(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) openFailed(path, systemErrorText(errno));
    if (S_ISDIR(st.st_mode)) openFailed(path, systemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode)) openFailed(path, QCoreApplication::translate("picture", "Not a regular file"));
    m_size = st.st_size;
    m_fd = fd.release();
}

Reader::~Reader() { ::close(m_fd); }

void closeHeld(qintptr handle) { ::close(int(handle)); }

qint64 Reader::read(char* to, qint64 n)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, to, size_t(n));
        if (got >= 0) return got;
        if (errno != EINTR) openFailed(m_path, systemErrorText(errno));
    }
}

} // namespace fileio

FolderLock::~FolderLock() { ::close(int(m_handle)); }

std::unique_ptr<FolderLock> lockFolder(const QString& folder, int waitMs)
{
    const QString full = absolute(folder);
    Fd fd(::open(QFile::encodeName(full).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) openFailed(full, systemErrorText(errno));
    bool onFile = false;
    const auto tryLock = [&]() -> bool {
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return false;
            // The folder itself leaves nothing behind in it; where it cannot be locked (NFS locks
            // only a file open for writing) every copy falls back to the same hidden file.
            if (onFile || (errno != EBADF && errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP))
                openFailed(full, systemErrorText(errno));
            const QString file = full + QStringLiteral("/.lock");
            fd.reset(::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
            if (fd.get() < 0) createFailed(file, systemErrorText(errno));
            onFile = true;
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!tryLock()) {
        if (waited.elapsed() >= waitMs) return nullptr;
        if (!told) fileio::tellLockWait();
        told = true;
        QThread::msleep(10);
    }
    return std::unique_ptr<FolderLock>(new FolderLock(fd.release()));
}

QString systemErrorText(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return QString::fromLocal8Bit(c ? strerror_l(error, c) : std::strerror(error));
}

void checkReplaceable(const QString& path)
{
    const QString full = absolute(path);
    const QByteArray target = QFile::encodeName(full);
    struct stat st {};
    if (::stat(target.constData(), &st) != 0) return; // nothing there to replace
    if (S_ISDIR(st.st_mode)) createFailed(full, systemErrorText(EISDIR));
    if (::access(target.constData(), W_OK) != 0) createFailed(full, systemErrorText(errno));
    // rename() would not stop the superuser.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) createFailed(full, systemErrorText(EACCES));
}

QString stageFile(const QString& folder, const QByteArray& data, const QString& reportAs)
{
    const QByteArray dir = QFile::encodeName(absolute(folder));
    QByteArray temp;
    int raw = -1;
    const auto failed = [&](int error) {
        createFailed(reportAs.isEmpty() ? QFile::decodeName(temp) : absolute(reportAs), systemErrorText(error));
    };
    for (int attempt = 0; raw < 0; ++attempt) {
        temp = dir + "/.staged-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        raw = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && (errno != EEXIST || attempt >= 100)) failed(errno);
        if (raw < 0) continue;
        // Locked before anything is in it. A sweep that got in first takes the file away: it is
        // left to that sweep, and another name is tried.
        int locked = -1;
        do locked = ::flock(raw, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        struct stat opened {
        }, named{};
        if ((locked != 0 && errno == EWOULDBLOCK)
            || (locked == 0
                && (::fstat(raw, &opened) != 0 || ::stat(temp.constData(), &named) != 0 || !sameFile(opened, named)))) {
            ::close(raw);
            raw = -1;
            if (attempt >= 100) failed(EAGAIN);
        }
    }
    Fd fd(raw);
    const auto abandon = [&](int error) {
        ::close(fd.release());
        ::unlink(temp.constData());
        failed(error);
    };
    if (!writeAll(fd.get(), data.constData(), data.size())) abandon(errno);
    // The rename that publishes it must not reach the disk before the data does.
    if (::fdatasync(fd.get()) != 0) abandon(errno);
    QString name = QFile::decodeName(temp);
    fileio::hold(name, fd.release());
    return name;
}

void publishFile(const QString& staged, const QString& path)
{
    const QString full = absolute(path);
    const QByteArray target = QFile::encodeName(full);
    const QByteArray temp = QFile::encodeName(staged);
    struct stat st {};
    if (::stat(target.constData(), &st) == 0 && !S_ISDIR(st.st_mode)
        && ::chmod(temp.constData(), st.st_mode & 07777) != 0)
        createFailed(full, systemErrorText(errno));
    if (::rename(temp.constData(), target.constData()) != 0) createFailed(full, systemErrorText(errno));
    fileio::letGo(staged);
    syncFolder(full);
    sweepFolder(QFile::encodeName(QFileInfo(full).absolutePath()));
}

void discardStaged(const QString& staged)
{
    const QByteArray temp = QFile::encodeName(staged);
    ::unlink(temp.constData());
    fileio::letGo(staged);
}

void sweepAbandoned(const QString& folder) { sweepFolder(QFile::encodeName(absolute(folder))); }

QByteArray fileVersion(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    // Every replace makes a new inode; a rewrite in place moves the times.
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

} // namespace picture
