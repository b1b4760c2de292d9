#pragma once
// What FileIo.cpp leaves to the system: FileIoPosix.cpp and FileIoWindows.cpp each give it.
#include <QString>

namespace picture::fileio {

[[noreturn]] void openFailed(const QString& path, const QString& why);
[[noreturn]] void createFailed(const QString& fullPath, const QString& why);
QString absolute(const QString& path);

// Staged files this program is writing or about to publish, each held open (with the lock that a
// sweep of any copy honours) from its creation to its publish or discard: hold keeps the system's
// handle, letGo closes it through closeHeld, which each system file gives.
void hold(const QString& staged, qintptr handle);
void letGo(const QString& staged);
void closeHeld(qintptr handle);

// Called by lockFolder once it finds the lock held, before it waits: tells the test's hook.
void tellLockWait();

// A file open for reading. Refuses, naming the path, a folder and anything that is not a regular
// file, which could hold the reader for ever.
class Reader {
public:
    explicit Reader(const QString& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // As it was when opened; the file may grow while it is read.
    qint64 size() const { return m_size; }
    // Up to n bytes; 0 at the end of the file. Throws, naming the path.
    qint64 read(char* to, qint64 n);

private:
    QString m_path;
#ifdef _WIN32
    void* m_handle; // a HANDLE
#else
    int m_fd;
#endif
    qint64 m_size = 0;
};

} // namespace picture::fileio
