// FileIo's system part on POSIX; FileIoWindows.cpp holds the Windows one.
#include "kit/picture/FileIo.h"
#include "kit/picture/FileIoSystem.h"
#include "kit/picture/Picture.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {
namespace {

using fileio::absolute;
using fileio::createFailed;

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

// A save killed between staging and publishing leaves its staged file behind. One that old is
// certainly abandoned; a younger one may be a save still under way in another program.
void sweepAbandoned(const QByteArray& folder)
{
    constexpr time_t abandonedAfter = 60 * 60;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (!entry.startsWith('.') || !entry.endsWith(".tmp") || entry.size() <= 5) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && now - st.st_mtime > abandonedAfter)
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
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
    if (!S_ISREG(st.st_mode)) openFailed(path, QStringLiteral("Not a regular file"));
    m_size = st.st_size;
    m_fd = fd.release();
}

Reader::~Reader() { ::close(m_fd); }

qint64 Reader::read(char* to, qint64 n)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, to, size_t(n));
        if (got >= 0) return got;
        if (errno != EINTR) openFailed(m_path, systemErrorText(errno));
    }
}

} // namespace fileio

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
    if (::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        failed(error);
    }
    return QFile::decodeName(temp);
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
    sweepAbandoned(QFile::encodeName(QFileInfo(full).absolutePath()));
}

void discardStaged(const QString& staged) { ::unlink(QFile::encodeName(staged).constData()); }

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
