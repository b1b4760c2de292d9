// FileIo's system part on Windows: wide-character paths throughout (the narrow C library functions
// cannot name files outside the ANSI code page, Cyrillic folders on a Western system among them),
// write-through and a replacing move where POSIX has fdatasync and rename.
#include "kit/picture/FileIo.h"
#include "kit/picture/FileIoSystem.h"
#include "kit/picture/Limits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <string>

#include <windows.h>

namespace picture {
namespace {

using fileio::absolute;
using fileio::createFailed;

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// The same texts as on POSIX for the usual failures; the system's own (in English) for the rest.
QString errorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return systemErrorText(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return systemErrorText(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return systemErrorText(ENOSPC);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return systemErrorText(EEXIST);
    default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString s = n ? QString::fromWCharArray(text, int(n)).trimmed()
                  : QCoreApplication::translate("picture", "Error %1").arg(error);
    if (text) LocalFree(text);
    return s;
}

class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle()
    {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    HANDLE release()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    bool close()
    {
        const bool ok = CloseHandle(m_h) != 0;
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

// A byte far past any picture: locking it leaves the file readable.
bool lockStaged(HANDLE h)
{
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

bool deletePending(HANDLE h)
{
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

// Like its POSIX twin: a staged file nobody holds locked is left over from a killed save, however
// young; other hidden temporary files (older versions' names) only once they are an hour old.
void sweepFolder(const QString& folder)
{
    const std::wstring native = QDir::toNativeSeparators(folder).toStdWString();
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((native + L"\\.*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    FILETIME nowFt;
    GetSystemTimeAsFileTime(&nowFt);
    const auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    constexpr ULONGLONG hour = 60ULL * 60 * 10000000;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring name(found.cFileName);
        const std::wstring path = native + L"\\" + name;
        const bool old = ticks(nowFt) - ticks(found.ftLastWriteTime) > hour;
        if (name.rfind(L".staged-", 0) != 0) {
            if (old) DeleteFileW(path.c_str());
            continue;
        }
        Handle h(CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (h.get() == INVALID_HANDLE_VALUE) continue;
        if (!lockStaged(h.get()) && (GetLastError() == ERROR_LOCK_VIOLATION || !old)) continue;
        // Through the handle: the file deleted is the one found unlocked.
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

} // namespace

namespace fileio {

Reader::Reader(const QString& path) : m_path(path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        openFailed(path, systemErrorText(EISDIR));
    Handle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) openFailed(path, errorText(GetLastError()));
    // A pipe or a device would hold the reader at its first read.
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        openFailed(path, QCoreApplication::translate("picture", "Not a regular file"));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) openFailed(path, errorText(GetLastError()));
    m_size = size.QuadPart;
    m_handle = h.release();
}

Reader::~Reader() { CloseHandle(m_handle); }

void closeHeld(qintptr handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

qint64 Reader::read(char* to, qint64 n)
{
    DWORD got = 0;
    if (!ReadFile(m_handle, to, DWORD(n), &got, nullptr)) openFailed(m_path, errorText(GetLastError()));
    return qint64(got);
}

} // namespace fileio

FolderLock::~FolderLock() { CloseHandle(reinterpret_cast<HANDLE>(m_handle)); }

std::unique_ptr<FolderLock> lockFolder(const QString& folder, int waitMs)
{
    // A folder cannot be locked here as on POSIX: a hidden file in it stands for it, and stays.
    const QString file = absolute(folder) + QStringLiteral("/.lock");
    Handle h(CreateFileW(wide(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) createFailed(file, errorText(GetLastError()));
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) createFailed(file, errorText(error));
        if (waited.elapsed() >= waitMs) return nullptr;
        if (!told) fileio::tellLockWait();
        told = true;
        QThread::msleep(10);
    }
    const HANDLE held = h.get();
    h.release();
    return std::unique_ptr<FolderLock>(new FolderLock(reinterpret_cast<qintptr>(held)));
}

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void checkReplaceable(const QString& path)
{
    const QString full = absolute(path);
    const DWORD attributes = GetFileAttributesW(wide(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return; // nothing there to replace
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) createFailed(full, systemErrorText(EISDIR));
    // The move would replace a read-only file; it stays, as a POSIX file without write permission does.
    if (attributes & FILE_ATTRIBUTE_READONLY) createFailed(full, systemErrorText(EACCES));
}

QString stageFile(const QString& folder, const QByteArray& data, const QString& reportAs)
{
    const QString dir = absolute(folder);
    QString temp;
    const auto failed = [&](DWORD error) {
        createFailed(reportAs.isEmpty() ? temp : absolute(reportAs), errorText(error));
    };
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + QStringLiteral("/.staged-") + QString::number(QRandomGenerator::global()->generate64(), 36)
               + QStringLiteral(".tmp");
        // Shared for deleting, so that the move that publishes it can run while it is held; hidden, as
        // its leading dot hides it elsewhere, until it takes its place.
        raw = CreateFileW(wide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
        const DWORD error = raw == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (raw == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || attempt >= 100)) failed(error);
        // Locked before anything is in it; one a sweep got first is left to it.
        if (raw != INVALID_HANDLE_VALUE && (!lockStaged(raw) || deletePending(raw))) {
            CloseHandle(raw);
            raw = INVALID_HANDLE_VALUE;
            if (attempt >= 100) failed(ERROR_SHARING_VIOLATION);
        }
    }
    Handle h(raw);
    const auto abandon = [&](DWORD error) {
        h.close();
        DeleteFileW(wide(temp).c_str());
        failed(error);
    };
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        DWORD n = 0;
        if (!WriteFile(h.get(), p, DWORD(qMin<qsizetype>(left, 1 << 24)), &n, nullptr) || n == 0)
            abandon(GetLastError());
        p += n;
        left -= qsizetype(n);
    }
    // The move that publishes it must not reach the disk before the data does.
    if (!FlushFileBuffers(h.get())) abandon(GetLastError());
    fileio::hold(temp, reinterpret_cast<qintptr>(h.release()));
    return temp;
}

void publishFile(const QString& staged, const QString& path)
{
    const QString full = absolute(path);
    // A plain rename does not replace an existing file on Windows; this move does, in one step.
    // A viewer or a virus scanner may hold the old file open for a moment.
    // The picture in place is an ordinary file again.
    SetFileAttributesW(wide(staged).c_str(), FILE_ATTRIBUTE_NORMAL);
    DWORD error = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(wide(staged).c_str(), wide(full).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = 0;
            break;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        // Should our own hold be what the system minds, the next tries go without it.
        fileio::letGo(staged);
        QThread::msleep(50);
    }
    if (error != 0) createFailed(full, errorText(error));
    fileio::letGo(staged);
    sweepFolder(QFileInfo(full).absolutePath());
}

void discardStaged(const QString& staged)
{
    DeleteFileW(wide(staged).c_str());
    fileio::letGo(staged);
}

void sweepAbandoned(const QString& folder) { sweepFolder(absolute(folder)); }

QByteArray fileVersion(const QString& path)
{
    Handle h(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (h.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h.get(), &info)) return {};
    // Every replace makes a new file index; a rewrite in place moves the write time.
    const auto join = [](DWORD high, DWORD low) { return QByteArray::number((quint64(high) << 32) | low); };
    return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' + join(info.nFileIndexHigh, info.nFileIndexLow)
           + ':' + join(info.nFileSizeHigh, info.nFileSizeLow) + ':'
           + join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + ':'
           + join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
}

} // namespace picture
