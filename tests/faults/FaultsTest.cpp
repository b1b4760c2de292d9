// What survives when the writer is killed, runs out of disk space, or meets a second program.
#include "Row.h"
#include "data/schema/CatalogueData.h"
#include "kit/picture/FileIo.h"
#include "kit/picture/Picture.h"
#include "tools/catalogue/Catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/mount.h>
#include <iostream>
#include <map>
#include <random>

namespace {

// Long enough for a loaded CI machine to start a Qt program; never a measured expectation.
constexpr int Generous = 60000;

// Returns "ok" for a sound catalogue. Otherwise it returns the error for a failed open or the
// problems SQLite lists, run together without separators. It opens read-write on purpose: a
// rollback journal left by a killed writer can then be rolled back, which a read-only connection
// could not do. There is no create flag, so a missing file is an error and not a new empty
// database.
QString integrity(const QString& path)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when the open fails, so it has to be closed on
        // this path too.
        sqlite3_close(h);
        return QStringLiteral("cannot open");
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    QString result;
    // If this fails, st stays null and the step below yields no row. The result is then empty,
    // which differs from "ok" and so still fails the caller's check.
    sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        result += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return result;
}

// Every row of the catalogue by id, read as the program reads it.
std::map<qint64, QString> readRows(const QString& path)
{
    // A connection of its own sees what is committed in the file and not what a running writer
    // still holds in memory. The map holds rowText() strings, the same form the writer prints, so
    // the tests can compare the two as plain text.
    CatalogueData m;
    m.connection->setConnectionString(QStringLiteral("Data Source=%1;Busy Timeout=5000").arg(path));
    m.connection->open();
    m.parts->open();
    std::map<qint64, QString> rows;
    for (m.parts->first(); !m.parts->eof(); m.parts->next()) rows[m.partId->asInteger()] = rowText(*m.parts);
    return rows;
}

// An empty string stands for a missing or unreadable file. The tests rely on that to treat "no
// picture yet" as one more state to compare.
QString fileSum(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString(); // no file
    return sha1Hex(f.readAll());
}

// Whether the process has the file open, as the engine keeps its catalogue.
bool holdsOpen(qint64 pid, const QString& path)
{
    // The links under /proc name the resolved file, so a temporary folder reached through a
    // symbolic link would not match without this.
    const QString target = QFileInfo(path).canonicalFilePath();
    // For a process that has ended the folder does not exist, the list is empty and the answer is
    // false.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target) return true;
    return false;
}

// A fresh catalogue with its two picture folders, deleted with the object. Declare it before any
// Writer or RealProgram that uses it: locals are destroyed in reverse order, so the program is
// gone before its files are.
struct Folder {
    QTemporaryDir dir;
    QString root, db;
    Folder()
    {
        root = dir.path();
        db = root + QStringLiteral("/DATA/BD.bin");
        // This also creates DATA itself, which has to exist before the catalogue is created in it.
        QDir().mkpath(root + QStringLiteral("/DATA/IMAGE/1"));
        QDir().mkpath(root + QStringLiteral("/DATA/IMAGE/2"));
        catalogue::createDemo(db);
    }
};

// The writer program, answering one line for each line it is sent.
class Writer {
public:
    // Blocks until the program has printed READY. Check started before sending anything: it stays
    // false when the program cannot be launched or when its first line is something else.
    explicit Writer(const QStringList& args)
    {
        // Error output goes straight to the test's own, so a sanitizer report is visible and
        // cannot be taken for an answer on standard output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(FAULT_WRITER), args);
        started = p.waitForStarted(Generous) && line() == u"READY";
    }
    // Covers tests that leave early on a failed assertion. Closing the input lets the writer end
    // by itself, and it is killed only if it is still running after the full wait.
    ~Writer()
    {
        if (p.state() != QProcess::NotRunning) {
            p.closeWriteChannel();
            if (!p.waitForFinished(Generous)) {
                p.kill();
                p.waitForFinished(Generous);
            }
        }
    }
    // Asks it to end; true when it did so cleanly (a sanitizer's report makes the exit code non-zero).
    bool quit()
    {
        // The order matters: the process is waited for only once it has agreed to end, and its
        // exit code is meaningful only after it has finished normally.
        return ask(QStringLiteral("quit")) == u"OK" && p.waitForFinished(Generous)
               && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Reads one whole line, however many pieces it arrives in. On a timeout or when the program
    // ends it returns a text that begins with neither "OK" nor "ERR", so the caller's check fails
    // and prints it.
    QString line()
    {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(Generous)) return QStringLiteral("<no answer>");
        // Drops the newline that readLine() keeps.
        return QString::fromUtf8(p.readLine()).chopped(1);
    }
    // Commands and answers are paired only by order. Each command must therefore get exactly one
    // line back, or every later answer would be read as the reply to the wrong command.
    QString ask(const QString& command)
    {
        p.write((command + u'\n').toUtf8());
        p.waitForBytesWritten(Generous);
        return line();
    }
    QProcess p;
    bool started = false;
};

// Kills the writer at 30 different moments and compares the files with what it had printed by
// then. All runs share one folder and the two maps, so a later run also checks what earlier runs
// reported. TRY and WILL announce a step before it is done; POST and PIC confirm it afterwards.
TEST(Faults, KilledWriterLeavesWhatItReported)
{
    Folder f;
    std::map<qint64, QString> rows;  // id -> values the writer reported as posted
    std::map<QString, QString> pics; // path -> checksum of the last picture reported as saved
    // The fixed seed repeats the same delays from one test run to the next. Where a kill lands
    // inside the writer's work still depends on the machine.
    std::mt19937 rng(20211222);
    std::uniform_int_distribution<int> delay(0, 300);
    int kills = 0, rowsChecked = 0, picsChecked = 0, strays = 0;

    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(FAULT_WRITER), {QStringLiteral("stream"), f.db, f.root, QString::number(run + 1)});
        ASSERT_TRUE(p.waitForStarted(Generous));
        QByteArray out;
        // Report lines may arrive in the same read as READY, so everything is kept in out and
        // parsed only after the kill.
        while (!out.contains("READY\n")) {
            ASSERT_TRUE(p.waitForReadyRead(Generous)) << out.constData();
            out += p.readAll();
        }
        const int wait = delay(rng);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < wait) {
            // The clock may pass the limit between the loop's check and this line. A negative
            // timeout means "wait for ever" to Qt, so the value is kept at 1 ms or more.
            p.waitForReadyRead(int(std::max<qint64>(1, wait - t.elapsed())));
            out += p.readAll();
        }
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(Generous));
        // Lines the writer had already put in the pipe outlive it. They count as reported, so they
        // must be collected before the checks.
        out += p.readAll();
        // Qt reports death by a signal as CrashExit, which is the only ending this test is about.
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the writer stopped by itself:\n" << out.constData();
        ++kills;

        // Only whole lines were reported; a step under way when the kill came may or may not have landed.
        QString tryId, tryText, willPath, willSum;
        // Cuts off an unfinished last line. With "POST 5 a\nTRY 6" the last newline is at index 8,
        // so nine characters stay and the split gives "POST 5 a" and an empty item. That empty
        // item is why an empty command is accepted below.
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
        for (const QByteArray& raw : lines) {
            const QString l = QString::fromUtf8(raw);
            const QString cmd = l.section(u' ', 0, 0);
            if (cmd == u"TRY") {
                tryId = l.section(u' ', 1, 1);
                // The text runs to the end of the line and may contain spaces: "TRY 12 a b|3"
                // gives the id "12" and the text "a b|3".
                tryText = l.section(u' ', 2);
            } else if (cmd == u"POST") {
                rows[l.section(u' ', 1, 1).toLongLong()] = l.section(u' ', 2);
                // The attempt is confirmed, so nothing is in doubt any more. After the loop tryId
                // is set only if the last TRY got no POST.
                tryId.clear();
            } else if (cmd == u"WILL") {
                // The path is everything between the first and the last word, so it may contain
                // spaces: "WILL /a b/1.jpg 9f" gives "/a b/1.jpg" and "9f".
                willPath = l.section(u' ', 1, -2);
                willSum = l.section(u' ', -1);
            } else if (cmd == u"PIC") {
                pics[l.section(u' ', 1, -2)] = l.section(u' ', -1);
                willPath.clear();
            } else {
                ASSERT_TRUE(cmd.isEmpty() || cmd == u"READY") << l.toStdString();
            }
        }

        // This is the first open after the kill, so a transaction that was cut short is rolled
        // back here, before the rows are read.
        ASSERT_EQ(integrity(f.db), QStringLiteral("ok"));
        const auto actual = readRows(f.db);
        // text is a reference into the map. When an unconfirmed edit turns out to be stored, the
        // assignment below makes it the value that later runs expect.
        for (auto& [id, text] : rows) {
            const auto it = actual.find(id);
            ASSERT_NE(it, actual.end()) << "posted row " << id << " is gone";
            // Only the one row named by the open TRY may differ from its last report, and then
            // only by holding exactly the announced text. Anything else fails the comparison that
            // follows.
            if (tryId == QString::number(id) && it->second == tryText) text = tryText; // the unreported edit landed
            EXPECT_EQ(it->second, text) << "row " << id;
            ++rowsChecked;
        }

        // The kill came between WILL and PIC. The file must then be the whole old picture or the
        // whole new one; if there was no old one, before is empty and a missing file is accepted
        // as well.
        if (!willPath.isEmpty()) {
            const QString now = fileSum(willPath);
            const QString before = pics.count(willPath) ? pics[willPath] : QString();
            EXPECT_TRUE(now == before || now == willSum) << willPath.toStdString() << " is torn";
            // Whichever version was found becomes the expected one for the runs that follow.
            if (!now.isEmpty()) pics[willPath] = now;
            ++picsChecked;
        }
        for (const auto& [path, sum] : pics) {
            // Already judged above, where two outcomes were allowed.
            if (path == willPath) continue;
            EXPECT_EQ(fileSum(path), sum) << path.toStdString();
            ++picsChecked;
        }
        // Whatever else lies in the picture folders must not pass for a picture.
        strays = 0;
        // Hidden files are listed too, because temporary files may have names that start with a
        // dot.
        for (QDirIterator it(f.root + QStringLiteral("/DATA/IMAGE"), QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            // A picture whose first save landed unconfirmed was added to pics above, so it is
            // known by now and does not count as a stray.
            if (pics.count(path)) continue;
            EXPECT_FALSE(path.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)) << path.toStdString();
            ++strays;
        }
    }
    std::cout << "[ faults ] kills survived: " << kills << "; checks of a reported row: " << rowsChecked << " ("
              << rows.size() << " rows), of a picture file: " << picsChecked << " (" << pics.size()
              << " files); temporary files left by the kills: " << strays << std::endl;
    // If every kill had come before the first report, all the checks above would have passed with
    // nothing to check. These two lines rule that out.
    EXPECT_GT(rows.size(), 0u);
    EXPECT_GT(pics.size(), 0u);
}

struct FullDiskCase {
    // Also becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    // True posts a new row, false changes one that already exists.
    bool insert;
    qint64 limit; // bytes any file may have; 0: the catalogue's present size
    // Makes GoogleTest print the case's name in its messages instead of the raw bytes of the
    // struct.
    friend void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }
};

class FullDiskPost : public ::testing::TestWithParam<FullDiskCase> {};

// The writer is given a limit on file size, which fails its writes much as a full disk would,
// without needing a special file system. The test then follows one row through the failed post,
// the pending state and the retry.
TEST_P(FullDiskPost, FailsClearlyAndCanBeRetried)
{
    Folder f;
    Writer w({QStringLiteral("serve"), f.db, f.root});
    ASSERT_TRUE(w.started);
    const QString earlier = w.ask(QStringLiteral("insert earlier 10"));
    ASSERT_TRUE(earlier.startsWith(u"OK ")) << earlier.toStdString();
    // Skips the three characters of "OK ", so "OK 17" gives 17.
    const qint64 earlierId = earlier.mid(3).toLongLong();
    const auto before = readRows(f.db);

    // With 0 the catalogue may not grow past its size at this moment, so the limit has to be taken
    // after the first insert has been written.
    ASSERT_EQ(w.ask(QStringLiteral("limit %1").arg(GetParam().limit ? GetParam().limit : QFileInfo(f.db).size())),
              u"OK");
    // The long value cannot fit into the catalogue at its present size, so the post needs room
    // that the limit denies.
    const QString answer = GetParam().insert ? w.ask(QStringLiteral("insert big 300000"))
                                             : w.ask(QStringLiteral("edit %1 big 300000").arg(earlierId));
    const QString state = GetParam().insert ? QStringLiteral("Insert") : QStringLiteral("Edit");
    // An error answer carries the state the row is left in: "ERR Insert ..." or "ERR Edit ...".
    // The row must still be open for a retry and not dropped.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("ERR ") + state + u' ')) << answer.toStdString();
    // The message must tell the user, in Russian, that there is no room on the disk, and must name
    // the catalogue file.
    EXPECT_TRUE(answer.contains(QStringLiteral("Нет места на диске"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(f.db)) << answer.toStdString();

    EXPECT_EQ(integrity(f.db), QStringLiteral("ok"));
    EXPECT_EQ(readRows(f.db), before); // nothing of the failed row, earlier rows as they were
    const QString pending = w.ask(QStringLiteral("state"));
    // The answer is "OK", the state and the pending row's text. Everything after the second space
    // is compared with the stored row after the retry.
    ASSERT_TRUE(pending.startsWith(QStringLiteral("OK ") + state + QStringLiteral(" big|"))) << pending.toStdString();

    // Space again: the same pending row goes in as a whole.
    ASSERT_EQ(w.ask(QStringLiteral("unlimit")), u"OK");
    // No values are sent again. The post can succeed only with what the writer kept from the
    // failed attempt.
    const QString retry = w.ask(QStringLiteral("post"));
    ASSERT_TRUE(retry.startsWith(u"OK ")) << retry.toStdString();
    const auto after = readRows(f.db);
    ASSERT_TRUE(after.count(retry.mid(3).toLongLong()));
    EXPECT_EQ(after.at(retry.mid(3).toLongLong()), pending.section(u' ', 2));
    // An insert adds exactly one row, so a failed first attempt that had left a row of its own
    // would show here. An edit adds none.
    EXPECT_EQ(after.size(), before.size() + (GetParam().insert ? 1 : 0));
    EXPECT_EQ(integrity(f.db), QStringLiteral("ok"));
    EXPECT_TRUE(w.quit());
}

// The cases differ in where the write is stopped: a limit of 0 stops the catalogue from growing,
// while 100 bytes is too little even for the file SQLite writes first.
INSTANTIATE_TEST_SUITE_P(Faults, FullDiskPost,
                         ::testing::Values(FullDiskCase{"insert", true, 0}, FullDiskCase{"edit", false, 0},
                                           // no room even for the rollback journal
                                           FullDiskCase{"insert_journal", true, 100},
                                           FullDiskCase{"edit_journal", false, 100}),
                         [](const auto& test) { return std::string(test.param.name); });

// Saves a picture, makes a second save fail for lack of room, then repeats that save with the
// limit lifted. The first picture must remain byte for byte until the repeat succeeds.
TEST(Faults, FullDiskDuringPictureSaveKeepsTheOldPicture)
{
    Folder f;
    Writer w({QStringLiteral("serve"), f.db, f.root});
    ASSERT_TRUE(w.started);
    const qint64 id = readRows(f.db).begin()->first;
    const QString path = f.root + QStringLiteral("/DATA/IMAGE/1/%1.jpg").arg(id);
    const QString old = w.ask(QStringLiteral("pic %1 1 11 200").arg(id));
    ASSERT_TRUE(old.startsWith(u"OK ")) << old.toStdString();
    // Confirms that the checksum in the answer is that of the file on disk, which the later
    // comparisons take for granted.
    ASSERT_EQ(fileSum(path), old.mid(3));

    ASSERT_EQ(w.ask(QStringLiteral("limit 4096")), u"OK");
    const QString answer = w.ask(QStringLiteral("pic %1 1 12 200").arg(id));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("ERR Browse Cannot create file \"%1\". ").arg(path)))
        << answer.toStdString();
    // This is the system's own text for exceeding a file size limit. It shows that the real cause
    // reaches the user.
    EXPECT_TRUE(answer.contains(QStringLiteral("File too large"))) << answer.toStdString();
    EXPECT_EQ(fileSum(path), old.mid(3));
    EXPECT_EQ(QDir(f.root + QStringLiteral("/DATA/IMAGE/1")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("%1.jpg").arg(id)}); // no temporary file left behind

    ASSERT_EQ(w.ask(QStringLiteral("unlimit")), u"OK");
    const QString retry = w.ask(QStringLiteral("pic %1 1 12 200").arg(id));
    ASSERT_TRUE(retry.startsWith(u"OK ")) << retry.toStdString();
    EXPECT_EQ(fileSum(path), retry.mid(3));
    // The two pictures must really differ. If they were equal, finding the old checksum after the
    // failure would prove nothing.
    EXPECT_NE(retry, old);
    EXPECT_TRUE(w.quit());
}

// A small file system of its own, where it may be mounted (as root, outside a locked-down sandbox).
class SmallDisk {
public:
    SmallDisk()
    {
        path = dir.path() + QStringLiteral("/disk");
        QDir().mkpath(path);
        // The mount needs privileges the test may lack. Failure is not an error here: mounted
        // stays false and the test that uses the disk is skipped.
        mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        // Detaches even if something still has a file open there. The destructor's body runs
        // before dir is destroyed, so the file system is gone before the temporary folder is
        // removed.
        if (mounted) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    // Takes every byte that is left.
    void fill()
    {
        QFile f(path + QStringLiteral("/filler"));
        f.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so without the flush the shortage would not show at the write
        // that caused it. Whole blocks go first for speed, then single bytes take what a block no
        // longer fits into.
        while (f.write(block) == block.size() && f.flush()) {}
        while (f.write("x", 1) == 1 && f.flush()) {}
    }
    void free() { QFile::remove(path + QStringLiteral("/filler")); }
    QTemporaryDir dir;
    QString path;
    bool mounted = false;
};

// The same promises as with the size limit, but with the system's real "no space" error.
// Catalogue, pictures and temporary files all lie on the one small disk, so they run out of room
// together.
TEST(Faults, NoSpaceLeftOnTheDisk)
{
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here; the file size limit tests stand in";
    const QString root = disk.path, db = disk.path + QStringLiteral("/DATA/BD.bin");
    QDir().mkpath(root + QStringLiteral("/DATA/IMAGE/1"));
    catalogue::createDemo(db);
    Writer w({QStringLiteral("serve"), db, root});
    ASSERT_TRUE(w.started);
    // The row, its picture and the snapshot all have to exist before the disk is filled, as they
    // are what must come through unchanged.
    const QString made = w.ask(QStringLiteral("insert earlier 10"));
    ASSERT_TRUE(made.startsWith(u"OK ")) << made.toStdString();
    const QString id = made.mid(3);
    const QString picture = root + QStringLiteral("/DATA/IMAGE/1/") + id + QStringLiteral(".jpg");
    const QString old = w.ask(QStringLiteral("pic %1 1 11 200").arg(id));
    ASSERT_TRUE(old.startsWith(u"OK ")) << old.toStdString();
    const auto before = readRows(db);

    disk.fill();
    // The row is too long for the full disk yet well below the disk's 1 MiB, so the same insert
    // can succeed once the filler is removed.
    for (const QString& command : {QStringLiteral("insert big 100000"), QStringLiteral("edit %1 big 100000").arg(id)}) {
        SCOPED_TRACE(command.toStdString());
        const QString answer = w.ask(command);
        EXPECT_TRUE(answer.startsWith(u"ERR ")) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral("Нет места на диске"))) << answer.toStdString();
        // The second word of the error answer is the state it reported, for example "Insert". The
        // writer must give the same one when asked again.
        EXPECT_TRUE(w.ask(QStringLiteral("state"))
                        .startsWith(QStringLiteral("OK ") + answer.section(u' ', 1, 1) + QStringLiteral(" big|")));
        EXPECT_EQ(integrity(db), QStringLiteral("ok"));
        EXPECT_EQ(readRows(db), before);
        // Gives up the pending row, so that the next command starts from a row that is not being
        // edited.
        ASSERT_EQ(w.ask(QStringLiteral("cancel")), u"OK");
    }
    // The picture path reports the system's message for a full disk. Compare "File too large" in
    // the size limit test: the cause is passed on and not replaced by a fixed text.
    const QString refused = w.ask(QStringLiteral("pic %1 1 12 200").arg(id));
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("ERR Browse Cannot create file \"%1\". No space left on device").arg(picture)))
        << refused.toStdString();
    EXPECT_EQ(fileSum(picture), old.mid(3));
    EXPECT_EQ(QDir(root + QStringLiteral("/DATA/IMAGE/1")).entryList(QDir::Files | QDir::Hidden),
              QStringList{id + QStringLiteral(".jpg")});

    disk.free();
    // The writer was not restarted, so this also shows that the failures left it able to work.
    const QString posted = w.ask(QStringLiteral("insert big 100000"));
    EXPECT_TRUE(posted.startsWith(u"OK ")) << posted.toStdString();
    EXPECT_TRUE(w.ask(QStringLiteral("pic %1 1 12 200").arg(id)).startsWith(u"OK "));
    EXPECT_TRUE(w.quit());
    EXPECT_EQ(integrity(db), QStringLiteral("ok"));
}

// Takes two writers through the ways they can meet: one sees the other's new row, one sees its
// change, both edit the same row, and one waits for the other's lock. Each part builds on the row
// and the state the part before it left.
TEST(Faults, TwoWritersOnOneCatalogue)
{
    Folder f;
    Writer a({QStringLiteral("serve"), f.db, f.root});
    Writer b({QStringLiteral("serve"), f.db, f.root});
    ASSERT_TRUE(a.started && b.started);

    // A new row shows in the other program when it reads the list again.
    const QString made = a.ask(QStringLiteral("insert fromA 10"));
    ASSERT_TRUE(made.startsWith(u"OK ")) << made.toStdString();
    const QString id = made.mid(3);
    ASSERT_TRUE(b.ask(QStringLiteral("reopen")).startsWith(u"OK "));
    EXPECT_TRUE(b.ask(QStringLiteral("get ") + id).startsWith(u"OK fromA|"));

    // A change shows after a refresh.
    ASSERT_EQ(a.ask(QStringLiteral("edit %1 editedA 5").arg(id)), QStringLiteral("OK ") + id);
    // B still shows the old name because it holds the values it read earlier. This also sets up
    // the conflict below, which depends on B working from values that can go stale.
    EXPECT_TRUE(b.ask(QStringLiteral("get ") + id).startsWith(u"OK fromA|"));
    ASSERT_TRUE(b.ask(QStringLiteral("refresh")).startsWith(u"OK "));
    EXPECT_TRUE(b.ask(QStringLiteral("get ") + id).startsWith(u"OK editedA|"));

    // Both edit the row they read: the second to post is told, the first keeps its change.
    ASSERT_EQ(a.ask(QStringLiteral("edit %1 second 5").arg(id)), QStringLiteral("OK ") + id);
    // B last read "editedA", but A has since stored "second". B's edit therefore rests on values
    // that are no longer in the file, and the post must be refused instead of overwriting A's
    // change.
    const QString conflict = b.ask(QStringLiteral("edit %1 third 5").arg(id));
    EXPECT_TRUE(conflict.startsWith(u"ERR Edit ")) << conflict.toStdString();
    // The message says, in Russian, that another program changed the record.
    EXPECT_TRUE(conflict.contains(QStringLiteral("другая программа изменила"))) << conflict.toStdString();
    EXPECT_TRUE(readRows(f.db).at(id.toLongLong()).startsWith(u"second|"));
    EXPECT_TRUE(b.ask(QStringLiteral("state")).startsWith(u"OK Edit third|"));
    // The refused edit stays pending, so it has to be cancelled before the rows are read again.
    // Only then does B edit from "second", and the same command succeeds.
    ASSERT_EQ(b.ask(QStringLiteral("cancel")), u"OK");
    ASSERT_TRUE(b.ask(QStringLiteral("refresh")).startsWith(u"OK "));
    ASSERT_EQ(b.ask(QStringLiteral("edit %1 third 5").arg(id)), QStringLiteral("OK ") + id);
    EXPECT_TRUE(readRows(f.db).at(id.toLongLong()).startsWith(u"third|"));

    // While one holds the write lock the other waits, then gives up clearly with its row still pending.
    ASSERT_EQ(a.ask(QStringLiteral("lock")), u"OK");
    // The answer comes only after B has given up waiting for the lock. That wait must stay shorter
    // than Generous, or line() would report no answer instead of the error.
    const QString busy = b.ask(QStringLiteral("insert pending 10"));
    EXPECT_TRUE(busy.startsWith(u"ERR Insert ")) << busy.toStdString();
    // The message says, in Russian, that the catalogue is in use by another program.
    EXPECT_TRUE(busy.contains(QStringLiteral("занята другой программой"))) << busy.toStdString();
    EXPECT_TRUE(b.ask(QStringLiteral("state")).startsWith(u"OK Insert pending|"));
    ASSERT_EQ(a.ask(QStringLiteral("unlock")), u"OK");
    // Posts the same pending row again, with no new values, now that the lock is gone.
    const QString posted = b.ask(QStringLiteral("post"));
    ASSERT_TRUE(posted.startsWith(u"OK ")) << posted.toStdString();
    EXPECT_TRUE(readRows(f.db).at(posted.mid(3).toLongLong()).startsWith(u"pending|"));

    EXPECT_TRUE(a.quit());
    EXPECT_TRUE(b.quit());
    EXPECT_EQ(integrity(f.db), QStringLiteral("ok"));
}

// Runs two copies of the real program on one catalogue and ends both with a terminate request.
// Starting, sharing the file and being stopped must leave every row as it was.
TEST(Faults, TwoProgramsStoppedByTerminate)
{
    Folder f;
    const QString exe = f.root + QStringLiteral("/Vantorel_2021");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTOREL_EXE), exe));
    const auto before = readRows(f.db);
    QProcess one, two;
    for (QProcess* p : {&one, &two}) {
        p->setWorkingDirectory(f.root);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(exe, {});
        ASSERT_TRUE(p->waitForStarted(Generous));
    }
    // Both come up side by side: each has the catalogue open.
    for (QProcess* p : {&one, &two}) {
        QElapsedTimer t;
        t.start();
        // Waiting 50 ms for the process to finish serves as a pause between looks that also ends
        // at once if the program stops. The loop ends when the catalogue is open, the program is
        // gone or the time is up.
        while (!holdsOpen(p->processId(), f.db) && p->state() == QProcess::Running && t.elapsed() < Generous)
            p->waitForFinished(50);
        EXPECT_TRUE(holdsOpen(p->processId(), f.db)) << "a program did not open the catalogue";
    }
    // Checked again after both waits, because the first program could have ended while the second
    // was still coming up.
    EXPECT_EQ(one.state(), QProcess::Running);
    EXPECT_EQ(two.state(), QProcess::Running);
    for (QProcess* p : {&one, &two}) {
        // On Unix this sends SIGTERM. How the program exits is not checked, only that it does and
        // what it leaves behind.
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(Generous));
    }
    EXPECT_EQ(integrity(f.db), QStringLiteral("ok"));
    EXPECT_EQ(readRows(f.db), before);
}

// The real program, with the driver preloaded to press its buttons, in the folder of a catalogue.
class RealProgram {
public:
    // Steps are commands for the driver, joined with semicolons, so no step may contain one. A
    // fileSizeLimit of 0 means no limit.
    RealProgram(const QString& root, const QStringList& steps, qint64 fileSizeLimit = 0)
    {
        const QString exe = root + QStringLiteral("/Vantorel_2021");
        // A second program in the same folder uses the copy that is already there.
        if (!QFile::exists(exe)) QFile::copy(QStringLiteral(VANTOREL_EXE), exe);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULT_DRIVER));
        // The file dialog keeps its history in the home folder: the program gets one of its own.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), root + QStringLiteral("/.home"));
        // A user starts once the catalogue shows.
        env.insert(QStringLiteral("VANTOREL_DRIVE"), QStringLiteral("rows grid;") + steps.join(u';'));
        // A sanitizer build wants its runtime first; the driver needs none of it.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // prlimit sets the limit and then becomes the program, so the process id stays that of the
        // program. The limit applies to every file it writes, the catalogue and the pictures
        // alike.
        if (fileSizeLimit > 0)
            p.start(QStringLiteral("prlimit"), {QStringLiteral("--fsize=%1").arg(fileSizeLimit), exe});
        else p.start(exe, {});
        // Says only that the process was launched. Whether the program came up is learned from the
        // driver's lines through waitFor().
        started = p.waitForStarted(Generous);
    }
    // Ends the program by force, as its window may still be open once the steps have run out.
    ~RealProgram()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(Generous);
        }
    }
    // The next line the driver reports that starts with prefix.
    QString waitFor(const QString& prefix)
    {
        // Lines that do not match are used up on the way, so calls must follow the order in which
        // the driver reports. They are collected in seen and shown if no answer comes, which tells
        // how far the steps got.
        for (;;) {
            while (p.canReadLine()) {
                const QString l = QString::fromUtf8(p.readLine()).chopped(1);
                if (l.startsWith(prefix)) return l;
                seen << l;
            }
            if (!p.waitForReadyRead(Generous))
                return QStringLiteral("<no answer> after: ") + seen.join(QStringLiteral(" / "));
        }
    }
    QProcess p;
    bool started = false;
    QStringList seen;
};

// The row the dataset stands on right after opening, which is the one the tests expect the
// program's edit button to act on. The catalogue must not be empty.
qint64 firstRowId(const QString& db)
{
    CatalogueData m;
    m.connection->setConnectionString(QStringLiteral("Data Source=%1;Busy Timeout=5000").arg(db));
    m.connection->open();
    m.parts->open();
    return m.partId->asInteger();
}

QString sqlText(const QString& db, const QString& sql)
{
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    QString r = QStringLiteral("<none>");
    if (sqlite3_step(st) == SQLITE_ROW)
        r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return r;
}

// Every picture file under the folder, by path, with its checksum.
std::map<QString, QString> pictureFiles(const QString& root)
{
    std::map<QString, QString> files;
    // Files with other endings, such as staged .tmp files, are left out: only what the program
    // would show as a picture counts.
    for (QDirIterator it(root + QStringLiteral("/DATA/IMAGE"), {QStringLiteral("*.jpg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        files[path] = fileSum(path);
    }
    return files;
}

// Two 12-megapixel photos, made once, and the checksums of the JPEGs the program saves from them.
struct Photos {
    QTemporaryDir dir;
    QString path[2], saved[2];
    Photos()
    {
        for (int i = 0; i < 2; ++i) {
            QImage img(4000, 3000, QImage::Format_RGB32);
            // A fixed seed gives the same photos every time. The noise keeps the JPEGs large,
            // which makes a save long enough to be killed part-way and the file larger than the
            // size limit test allows.
            QRandomGenerator rng(quint32(i + 1));
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    const int n = int(rng.bounded(12));
                    // Each channel climbs to 249 across the image. Noise of up to 11 can take it
                    // past 255, and the mask wraps it: 249 + 11 = 260 becomes 4.
                    line[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, (x + y) / 28 & 255);
                }
            }
            path[i] = dir.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
            picture::Picture::fromImage(img).toJpeg().saveToFile(path[i]);
            // The sum is taken after loading the file and encoding it again, as the saved picture
            // need not have the same bytes as the photo picked.
            saved[i] = sha1Hex(picture::Picture::loadFromFile(path[i]).toJpeg().jpegBytes());
        }
    }
    static const Photos& get()
    {
        // Made on first use and shared by the tests that need it, since drawing and encoding two
        // such images is slow. The folder lasts until the test program ends.
        static const Photos photos;
        return photos;
    }
};

// Drives the real program through a save with two new photos and kills it at chosen fractions of
// the time a full save takes. Afterwards the record and its two pictures must fit together, both
// for a changed record and for a new one.
TEST(Faults, KilledDuringASaveWithTwoPhotosNeverKeepsARecordWithoutItsPictures)
{
    const Photos& photos = Photos::get();
    std::cout << "[ faults ] photo files: " << QFileInfo(photos.path[0]).size() / 1024 << " and "
              << QFileInfo(photos.path[1]).size() / 1024 << " KiB" << std::endl;
    for (const bool add : {false, true}) {
        SCOPED_TRACE(add ? "add" : "edit");
        const QString name = add ? QStringLiteral("Новая деталь") : QStringLiteral("Новое имя");
        const QStringList steps = {add ? QStringLiteral("click addButton") : QStringLiteral("click editButton"),
                                   QStringLiteral("type nameEdit ") + QString(name).replace(u' ', u'_'),
                                   QStringLiteral("click loadAppearanceButton"),
                                   QStringLiteral("pick ") + photos.path[0],
                                   QStringLiteral("click loadPinoutButton"),
                                   QStringLiteral("pick ") + photos.path[1],
                                   QStringLiteral("say SAVING"),
                                   QStringLiteral("click saveButton"),
                                   QStringLiteral("closed recordEditor")};
        // Set by the first pass of the inner loop and used by the others, so the entry -1.0 must
        // stay first in the list.
        qint64 saveTook = 0;
        // The first run is not killed: how long a save takes spreads the kills over all of it.
        for (const double at : {-1.0, 0.05, 0.3, 0.55, 0.8, 0.95, 1.05}) {
            SCOPED_TRACE(at);
            Folder f;
            const qint64 edited = firstRowId(f.db);
            const QString oldName =
                sqlText(f.db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(edited));
            // The old pictures are 41 and 42 pixels wide, so they differ from each other and a
            // mix-up between the two folders would show.
            for (int slot : {1, 2})
                picture::Picture::fromImage(QImage(40 + slot, 30, QImage::Format_RGB32))
                    .toJpeg()
                    .saveToFile(f.root + QStringLiteral("/DATA/IMAGE/%1/%2.jpg").arg(slot).arg(edited));
            const auto before = pictureFiles(f.root);

            RealProgram r(f.root, steps);
            ASSERT_TRUE(r.started);
            ASSERT_EQ(r.waitFor(QStringLiteral("SAVING")).toStdString(), "SAVING");
            QElapsedTimer t;
            t.start();
            if (at < 0) {
                ASSERT_EQ(r.waitFor(QStringLiteral("DONE closed")), QStringLiteral("DONE closed recordEditor"));
                saveTook = t.elapsed();
            } else {
                // If the full save took 1000 ms, 0.3 kills after 300 ms and 1.05 after 1050 ms,
                // just past the usual end. 0.05 would give 50 ms and is raised to the floor of 150
                // ms.
                const qint64 wait = std::max<qint64>(150, qint64(at * double(saveTook)));
                while (t.elapsed() < wait && r.p.state() == QProcess::Running)
                    r.p.waitForFinished(int(wait - t.elapsed()));
                ::kill(pid_t(r.p.processId()), SIGKILL);
                ASSERT_TRUE(r.p.waitForFinished(Generous));
            }

            // Has to come before sqlText(): it opens the catalogue read-write and rolls back a
            // save that was cut short, which the read-only queries below cannot do.
            ASSERT_EQ(integrity(f.db), QStringLiteral("ok"));
            const QString stored =
                sqlText(f.db, add ? QStringLiteral("SELECT id FROM BD WHERE Naimenovanie = '%1'").arg(name)
                                  : QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(edited));
            // Whether the record was committed. For a new one the query returns its id, so any row
            // at all means yes; for a changed one the new name must be stored.
            const bool went = add ? stored != u"<none>" : stored == name;
            if (!add) {
                EXPECT_TRUE(went || stored == oldName) << stored.toStdString();
            }
            if (at < 0) {
                EXPECT_TRUE(went) << "the save did not finish";
            }
            // For a new record that was not stored this is 0, but id is used below only when went
            // is true.
            const qint64 id = add ? stored.toLongLong() : edited;
            const auto now = pictureFiles(f.root);
            // Staging takes nearly all of a save: a kill in its first half must not find the record
            // stored beside anything but its new pictures. Later, only the renames after the
            // commit may be cut short, which leaves the old pictures at worst.
            if (went && at <= 0.6) {
                // This covers the kills at 0.05, 0.3 and 0.55 and also the run without a kill,
                // whose -1.0 passes the condition too. There the save has finished, so both new
                // pictures must be in place.
                for (int slot : {1, 2}) {
                    const QString path = f.root + QStringLiteral("/DATA/IMAGE/%1/%2.jpg").arg(slot).arg(id);
                    EXPECT_EQ(fileSum(path), photos.saved[slot - 1])
                        << "the record went in without its new picture " << slot;
                }
            }
            for (const auto& [path, sum] : now) {
                if (went
                    && (path.endsWith(QStringLiteral("/1/%1.jpg").arg(id))
                        || path.endsWith(QStringLiteral("/2/%1.jpg").arg(id)))) {
                    // The new picture, or at worst the one it replaces; never a torn or a mixed one.
                    const bool slot1 = path.endsWith(QStringLiteral("/1/%1.jpg").arg(id));
                    const bool isNew = sum == photos.saved[slot1 ? 0 : 1];
                    EXPECT_TRUE(isNew || (before.count(path) && before.at(path) == sum)) << path.toStdString();
                } else {
                    // Pictures of other records must be untouched. When a record is added, that
                    // includes the two old pictures made above.
                    EXPECT_TRUE(before.count(path) && before.at(path) == sum) << path.toStdString() << " changed";
                }
            }
            for (const auto& [path, sum] : before) EXPECT_TRUE(now.count(path)) << path.toStdString() << " is gone";
            // Without the record no picture may have appeared either, so a new one cannot lie
            // there without its record.
            if (!went) {
                EXPECT_EQ(now, before);
            }
        }
        std::cout << "[ faults ] " << (add ? "add" : "edit") << " with two photos took " << saveTook << " ms to save"
                  << std::endl;
    }
}

TEST(Faults, AFileSizeLimitFailsTheSaveLikeAFullDiskAndTheProgramGoesOn)
{
    const Photos& photos = Photos::get();
    Folder f;
    const qint64 id = firstRowId(f.db);
    const QString picturePath = f.root + QStringLiteral("/DATA/IMAGE/1/%1.jpg").arg(id);
    picture::Picture::fromImage(QImage(40, 30, QImage::Format_RGB32)).toJpeg().saveToFile(picturePath);
    const QString oldSum = fileSum(picturePath);
    const QString oldName = sqlText(f.db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id));
    // A catalogue of 100 KiB gives 400 KiB, which is raised to 1 MiB; one of 300 KiB gives 1200
    // KiB. Only the photo should hit the limit.
    const qint64 limit = std::max<qint64>(QFileInfo(f.db).size() * 4, 1 << 20); // the catalogue can still be written
    // Makes sure the photo is beyond the limit. Otherwise the save could succeed and the test
    // would be checking nothing.
    ASSERT_LT(limit, QFileInfo(photos.path[0]).size());
    RealProgram r(f.root,
                  {QStringLiteral("click editButton"), QStringLiteral("type nameEdit Слишком_большой"),
                   QStringLiteral("click loadAppearanceButton"), QStringLiteral("pick ") + photos.path[0],
                   QStringLiteral("click saveButton"), QStringLiteral("box"), QStringLiteral("say ALIVE")},
                  limit);
    ASSERT_TRUE(r.started);
    const QString box = r.waitFor(QStringLiteral("BOX "));
    EXPECT_TRUE(box.startsWith(QStringLiteral("BOX Cannot create file \"%1\". File too large").arg(picturePath)))
        << box.toStdString();
    // This step comes after the message box, so hearing it shows that the program got past the
    // error and still responds.
    EXPECT_EQ(r.waitFor(QStringLiteral("ALIVE")), QStringLiteral("ALIVE"));
    EXPECT_EQ(r.p.state(), QProcess::Running);
    // The name was typed and would have fitted, yet it must not be stored: a failed picture stops
    // the whole save.
    EXPECT_EQ(sqlText(f.db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)), oldName);
    EXPECT_EQ(fileSum(picturePath), oldSum);
    EXPECT_EQ(QDir(f.root + QStringLiteral("/DATA/IMAGE/1")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("%1.jpg").arg(id)}); // nothing half-written left behind
}

// A save killed between staging and publishing leaves its staged file; the program clears it
// when it starts, and leaves one that another program is still saving, whatever its age.
TEST(Faults, TheProgramClearsWhatKilledSavesLeftWhenItStarts)
{
    Folder f;
    const QString killed = f.root + QStringLiteral("/DATA/IMAGE/2/.staged-killed.tmp");
    // Closed again at once, so no process has this file open when the program starts, as after a
    // kill.
    QFile k(killed);
    ASSERT_TRUE(k.open(QIODevice::WriteOnly) && k.write("partial") == 7);
    k.close();
    // This test process plays the other program: it has staged a picture and neither published nor
    // discarded it while the real program starts.
    const QString underWay = picture::stageFile(f.root + QStringLiteral("/DATA/IMAGE/1"), "under way");
    {
        QFile u(underWay);
        // Sets the file's time back 7200 seconds, two hours. A clean-up that went by age alone
        // would remove it and fail the test.
        ASSERT_TRUE(
            u.open(QIODevice::ReadWrite)
            && u.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    RealProgram r(f.root, {QStringLiteral("say UP")});
    ASSERT_TRUE(r.started);
    // The driver says this only after the catalogue shows, so the clean-up at start must be over
    // by the time the files are looked at.
    ASSERT_EQ(r.waitFor(QStringLiteral("UP")), QStringLiteral("UP"));
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(QFile::exists(underWay));
    // The staged file belongs to this process, so it is given back here.
    picture::discardStaged(underWay);
}

// Program A is driven through two edits while writer B saves pictures for the same record in
// between. In the first edit A leaves the picture alone, so both changes must survive; in the
// second both change the picture, and A must be refused.
TEST(Faults, TwoProgramsKeepEachOthersPicturesOrReportTheConflict)
{
    Folder f;
    const qint64 id = firstRowId(f.db);
    const QString picturePath = f.root + QStringLiteral("/DATA/IMAGE/1/%1.jpg").arg(id);
    const QString small = f.root + QStringLiteral("/small.jpg");
    picture::Picture::fromImage(QImage(40, 30, QImage::Format_RGB32)).toJpeg().saveToFile(small);
    // These files do not exist yet. A's driver waits for each one, so the test decides when A goes
    // on and B's save is sure to fall while A's editor is open.
    const QString go1 = f.root + QStringLiteral("/go1"), go2 = f.root + QStringLiteral("/go2");
    Writer b({QStringLiteral("serve"), f.db, f.root});
    ASSERT_TRUE(b.started);
    // Names that sort first, so that the record is the current one again after the first save.
    RealProgram a(f.root, {QStringLiteral("click editButton"), QStringLiteral("say OPEN"),
                           QStringLiteral("await ") + go1, QStringLiteral("type nameEdit !A"),
                           QStringLiteral("click saveButton"), QStringLiteral("closed recordEditor"),
                           QStringLiteral("click editButton"), QStringLiteral("say OPEN"),
                           QStringLiteral("await ") + go2, QStringLiteral("click loadAppearanceButton"),
                           QStringLiteral("pick ") + small, QStringLiteral("type nameEdit !B"),
                           QStringLiteral("click saveButton"), QStringLiteral("box"), QStringLiteral("say END")});
    ASSERT_TRUE(a.started);

    // B saves a picture while A has the record open; A saves without touching the picture.
    ASSERT_EQ(a.waitFor(QStringLiteral("OPEN")), QStringLiteral("OPEN"));
    // Only after OPEN has been seen, so A began its edit before this picture was saved.
    const QString first = b.ask(QStringLiteral("pic %1 1 11 200").arg(id));
    ASSERT_TRUE(first.startsWith(u"OK ")) << first.toStdString();
    // Opening for writing creates the empty file, which is the signal; the temporary QFile closes
    // it at once.
    QFile(go1).open(QIODevice::WriteOnly);
    ASSERT_EQ(a.waitFor(QStringLiteral("DONE closed")), QStringLiteral("DONE closed recordEditor"));
    EXPECT_EQ(sqlText(f.db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)), QStringLiteral("!A"));
    EXPECT_EQ(fileSum(picturePath), first.mid(3)); // B's picture stays

    // B saves again; A loads a picture of its own: told, and nothing of its save goes in.
    ASSERT_EQ(a.waitFor(QStringLiteral("OPEN")), QStringLiteral("OPEN"));
    const QString second = b.ask(QStringLiteral("pic %1 1 12 200").arg(id));
    ASSERT_TRUE(second.startsWith(u"OK ")) << second.toStdString();
    QFile(go2).open(QIODevice::WriteOnly);
    const QString box = a.waitFor(QStringLiteral("BOX "));
    // The message says, in Russian, that another program changed the picture, and names which of
    // the two it is.
    EXPECT_TRUE(box.contains(QStringLiteral("другая программа изменила рисунок «Внешний вид»"))) << box.toStdString();
    EXPECT_EQ(a.waitFor(QStringLiteral("END")), QStringLiteral("END"));
    // "!B" was typed in the same edit as the refused picture. The name still being "!A" shows that
    // the record was held back with it.
    EXPECT_EQ(sqlText(f.db, QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)), QStringLiteral("!A"));
    EXPECT_EQ(fileSum(picturePath), second.mid(3));
    EXPECT_TRUE(b.quit());
}

} // namespace

// The platform is set before any test runs, since the started programs inherit this environment; a
// value already set by the caller is kept.
int main(int argc, char** argv)
{
    // The programs it starts need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Its event loop is not run: the tests use the blocking waitFor calls of QProcess instead.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
