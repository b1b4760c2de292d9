#include "kit/picture/FileIo.h"
#include "kit/picture/Picture.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

using picture::Picture;
using namespace support;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(SaveToFile, ReplacesTheFileAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("57.jpg"));
    writeFile(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    // Whatever the system makes of the mode (Windows keeps only a read-only bit): the same after.
    const QFileDevice::Permissions before = QFileInfo(path).permissions();
    const Picture p = Picture::fromImage(quarters(20, 10)).toJpeg();
    p.saveToFile(path);
    EXPECT_EQ(readFile(path), p.jpegBytes());
    EXPECT_EQ(QFileInfo(path).permissions(), before) << "the replaced file keeps its permissions";
#ifndef _WIN32
    EXPECT_EQ(before, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                          | QFileDevice::ReadGroup);
#endif
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("57.jpg")});

    Picture().saveToFile(path);
    EXPECT_EQ(QFileInfo(path).size(), 0) << "an empty picture is a zero-length file";
}

// The file's time, changed without opening it for writing (a held staged file refuses that on Windows).
static bool setModified(const QString& path, const QDateTime& when)
{
#ifdef _WIN32
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // 100-nanosecond ticks since 1601.
    const quint64 ticks = quint64(when.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
    FILETIME ft{DWORD(ticks & 0xFFFFFFFF), DWORD(ticks >> 32)};
    const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
#else
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
#endif
}

TEST(SaveToFile, RemovesTemporaryFilesOfKilledSavesAndNeverOneHeld)
{
    // A killed save leaves its staged file, which nobody holds any more; one held is a save under
    // way in this or another program, however old its time says it is (that program's clock may be
    // behind ours). The names of older versions hold no lock: only age tells for them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("57.jpg"));
    const QString old = dir.filePath(QStringLiteral(".57.jpg.abc.tmp"));
    const QString recent = dir.filePath(QStringLiteral(".57.jpg.def.tmp"));
    // A staged picture of a new record does not know its name yet: any abandoned one goes.
    const QString otherPicture = dir.filePath(QStringLiteral(".staged-abc.tmp"));
    const QString killedJustNow = dir.filePath(QStringLiteral(".staged-def.tmp"));
    const QString notOurs = dir.filePath(QStringLiteral(".hidden"));
    for (const QString& f : {old, recent, otherPicture, killedJustNow, notOurs}) writeFile(f, "partial");
    const QString held = picture::stageFile(dir.path(), "under way");
    const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-7200);
    for (const QString& f : {old, otherPicture, notOurs, held})
        ASSERT_TRUE(setModified(f, twoHoursAgo)) << f.toStdString();
    Picture::fromImage(quarters(20, 10)).toJpeg().saveToFile(path);
    QStringList expected = {QStringLiteral(".57.jpg.def.tmp"), QStringLiteral(".hidden"), QStringLiteral("57.jpg"),
                            QFileInfo(held).fileName()};
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(held), QByteArray("under way"));

    // Once let go, as by a program killed, the next sweep takes it.
    picture::discardStaged(held);
    writeFile(held, "left by a killed save");
    picture::sweepAbandoned(dir.path());
    expected.removeOne(QFileInfo(held).fileName());
    EXPECT_EQ(entries(dir.path()), expected);
}

TEST(SaveToFile, FailureNamesTheFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkdir(QStringLiteral("57.jpg"));
    writeFile(dir.filePath(QStringLiteral("ro.jpg")), "old");
    // Checked from the permission bits, so the superuser is refused as well.
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("ro.jpg"))).constData(), 0444);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"57.jpg", "Is a directory"},
        {"ro.jpg", "Permission denied"},
        {"no/such/folder/1.jpg", "No such file or directory"},
    };
    const Picture p = Picture::fromImage(quarters(8, 8)).toJpeg();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QString message;
        try {
            p.saveToFile(path);
        } catch (const picture::Error& e) {
            message = e.text();
        }
        EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, QLatin1String(c.reason)));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("57.jpg"))).isDir());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("ro.jpg"))), "old");
    EXPECT_EQ(entries(root), (QStringList{QStringLiteral("57.jpg"), QStringLiteral("ro.jpg")}));
}

TEST(SaveToFile, RelativePathIsReportedInFull)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QString message;
    try {
        Picture().saveToFile(QStringLiteral("missing/2.jpg"));
    } catch (const picture::Error& e) {
        message = e.text();
    }
    QDir::setCurrent(before);
    EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1/missing/2.jpg\". No such file or directory")
                           .arg(QFileInfo(dir.path()).canonicalFilePath()));
}
