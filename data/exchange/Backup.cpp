/*
 * Packs a catalogue database and its two picture folders into one zip, and unpacks such a zip
 * again. Writing first takes a copy of the database through the engine, then streams that copy and
 * the pictures into a QSaveFile, which replaces the destination at commit. Restoring walks the
 * archive twice, once to judge the names and once to extract, and removes its own files if a step
 * fails. Both directions reach minizip through one table of QIODevice callbacks, so the device
 * must be opened first and must outlive the zip handle.
 */
#include "data/exchange/Backup.h"

#include "kit/Error.h"
#include "kit/db/Engine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <unzip.h>
#include <vector>
#include <zip.h>

namespace backup {

namespace {

// classify spells these same two folders out literally, and restore creates them by index, so a
// change here has to be made there too.
const QString Slots[] = {QStringLiteral("IMAGE/1"), QStringLiteral("IMAGE/2")};

QString native(const QString& p) { return QDir::toNativeSeparators(p); }

// minizip reads and writes through an already open Qt device: Qt knows the platform's file
// names (a Cyrillic folder on Windows), and the zip can be committed whole by QSaveFile.
voidpf ZCALLBACK openDevice(voidpf, const void* device, int) { return const_cast<void*>(device); }
uLong ZCALLBACK readDevice(voidpf, voidpf d, void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(d)->read(static_cast<char*>(buf), qint64(size));
    // A failed read is -1, which would turn into a huge unsigned count; 0 is reported as a short
    // read instead.
    return n < 0 ? 0 : uLong(n);
}
uLong ZCALLBACK writeDevice(voidpf, voidpf d, const void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(d)->write(static_cast<const char*>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}
ZPOS64_T ZCALLBACK tellDevice(voidpf, voidpf d) { return ZPOS64_T(static_cast<QIODevice*>(d)->pos()); }
long ZCALLBACK seekDevice(voidpf, voidpf d, ZPOS64_T offset, int origin)
{
    auto* dev = static_cast<QIODevice*>(d);
    // For a seek from the start the offset is used as it is; the other two origins add the current
    // position or the size. Offset 0 from the end therefore lands at the size.
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) to += dev->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END) to += dev->size();
    return dev->seek(to) ? 0 : -1;
}
// The device belongs to the caller and stays open: QSaveFile still has to commit after minizip has
// closed its handle.
int ZCALLBACK closeDevice(voidpf, voidpf) { return 0; }
int ZCALLBACK errorDevice(voidpf, voidpf) { return 0; }

zlib_filefunc64_def deviceFunctions()
{
    // Value initialisation leaves the opaque pointer null, which suits the callbacks, as none of
    // them reads it.
    zlib_filefunc64_def f{};
    f.zopen64_file = openDevice;
    f.zread_file = readDevice;
    f.zwrite_file = writeDevice;
    f.ztell64_file = tellDevice;
    f.zseek64_file = seekDevice;
    f.zclose_file = closeDevice;
    f.zerror_file = errorDevice;
    return f;
}

zip_fileinfo infoFor(const QFileInfo& file)
{
    zip_fileinfo zi{};
    const QDateTime t = file.lastModified();
    zi.tmz_date.tm_year = uInt(t.date().year());
    // minizip counts months from 0 and QDate from 1, so March is stored as 2.
    zi.tmz_date.tm_mon = uInt(t.date().month() - 1);
    zi.tmz_date.tm_mday = uInt(t.date().day());
    zi.tmz_date.tm_hour = uInt(t.time().hour());
    zi.tmz_date.tm_min = uInt(t.time().minute());
    zi.tmz_date.tm_sec = uInt(t.time().second());
    return zi;
}

void addFile(zipFile zip, const QString& source, const QString& name, bool compress, const QString& zipPath)
{
    // Builds the error without throwing it, so that the throw stays visible at each place that
    // fails.
    const auto fail = [&](const QString& why) {
        return kit::Error(
            QStringLiteral("Не удалось записать резервную копию \"%1\" (%2): %3").arg(native(zipPath), name, why));
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw fail(in.errorString());
    const QFileInfo info(source);
    const zip_fileinfo zi = infoFor(info);
    // Without compression the entry is stored with method 0. The last argument asks for zip64
    // sizes once the file reaches 0xffffffff bytes, because the 32-bit size fields cannot hold
    // that and the choice must be made before any data is written.
    const QByteArray entry = name.toUtf8();
    // Bit 11: the entry's name is UTF-8.
    if (zipOpenNewFileInZip4_64(zip, entry.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, compress ? Z_DEFLATED : 0,
                                compress ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                0, 1 << 11, info.size() >= 0xffffffffLL ? 1 : 0)
        != ZIP_OK)
        throw fail(QStringLiteral("не удалось начать запись файла"));
    // One mebibyte per round keeps memory flat for large files, and keeps n well inside the
    // unsigned that minizip takes.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) throw fail(in.errorString());
        if (n == 0) break;
        if (zipWriteInFileInZip(zip, buf.constData(), unsigned(n)) != ZIP_OK)
            throw fail(QStringLiteral("ошибка записи"));
    }
    // Closing the entry finishes the compressed stream and records its CRC and sizes, so it can
    // fail even after every write succeeded.
    if (zipCloseFileInZip(zip) != ZIP_OK) throw fail(QStringLiteral("ошибка записи"));
}

std::int64_t countRows(db::Engine& e)
{
    auto st = e.prepare(QStringLiteral("SELECT count(*) FROM BD"));
    return st->step() ? st->integer(0) : 0;
}

// Which part of a backup an entry is: the catalogue at the top, a picture in a slot folder, or
// a folder entry. Anything else (a path that climbs out, another folder) is not ours.
enum class Entry { Catalogue, Picture, Folder, Foreign };

// Decides by the name alone. "IMAGE/1/7.jpg" leaves "7.jpg" and is a picture; "IMAGE/3/7.jpg"
// matches no slot prefix, keeps its slashes and is foreign; a bare "BD.bin" is a catalogue.
Entry classify(const QString& name)
{
    if (name == QLatin1String("IMAGE/") || name == QLatin1String("IMAGE/1/") || name == QLatin1String("IMAGE/2/"))
        return Entry::Folder;
    QString rest = name;
    Entry kind = Entry::Catalogue;
    if (name.startsWith(QLatin1String("IMAGE/1/")) || name.startsWith(QLatin1String("IMAGE/2/"))) {
        // Both slot prefixes are eight characters long.
        rest = name.mid(8);
        kind = Entry::Picture;
    }
    // What is left must be one plain path component, because restore joins it to the target
    // folder. Backslash and colon are refused on all platforms since Windows gives them a meaning
    // in paths.
    if (rest.isEmpty() || rest == QLatin1String(".") || rest == QLatin1String("..") || rest.contains(u'/')
        || rest.contains(u'\\') || rest.contains(u':') || rest.contains(QChar(0)))
        return Entry::Foreign;
    return kind;
}

} // namespace

QString imageRootBeside(const QString& cataloguePath) { return QFileInfo(cataloguePath).absolutePath(); }

Summary write(db::Engine& source, const QString& catalogueName, const QString& imageRoot, const QString& zipPath,
              bool overwrite)
{
    if (!overwrite && QFileInfo::exists(zipPath))
        throw kit::Error(QStringLiteral("Файл \"%1\" уже существует; он не будет перезаписан.").arg(native(zipPath)));
    QTemporaryDir temp;
    if (!temp.isValid())
        throw kit::Error(QStringLiteral("Не удалось создать временную папку: %1").arg(temp.errorString()));
    const QString copy = temp.filePath(QStringLiteral("catalogue"));
    // The copy is what gets counted and zipped, so the row count in the summary matches the
    // archive even if the live catalogue changes meanwhile.
    source.backupTo(copy);

    Summary s;
    s.catalogueName = catalogueName;
    {
        // The inner scope ends this second engine before addFile opens the copy for reading.
        auto check = db::Engine::openFile(copy);
        s.rows = countRows(*check);
    }

    // The data goes to a temporary file until commit; leaving by an exception discards it and
    // keeps an existing zip as it was.
    QSaveFile out(zipPath);
    if (!out.open(QIODevice::WriteOnly))
        throw kit::Error(
            QStringLiteral("Не удалось записать резервную копию \"%1\": %2").arg(native(zipPath), out.errorString()));
    zlib_filefunc64_def io = deviceFunctions();
    // minizip expects a file name here and hands it untouched to openDevice, which returns it as
    // the stream. That is how the device pointer gets through.
    zipFile zip = zipOpen2_64(&out, APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) throw kit::Error(QStringLiteral("Не удалось начать резервную копию \"%1\".").arg(native(zipPath)));
    try {
        addFile(zip, copy, catalogueName, true, zipPath);
        for (const QString& slot : Slots) {
            const QDir dir(imageRoot + u'/' + slot);
            // A catalogue without one of the slot folders is still backed up, just with fewer
            // pictures.
            if (!dir.exists()) continue;
            const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& f : files) {
                addFile(zip, f.filePath(), slot + u'/' + f.fileName(), false, zipPath);
                ++s.pictures;
            }
        }
    } catch (...) {
        // The handle is closed on failure too, to release it, and that may still write to the
        // device; cancelWriting then makes sure none of it can be committed.
        zipClose(zip, nullptr);
        out.cancelWriting();
        throw;
    }
    // zipClose writes the central directory, without which the zip cannot be read, so it has to
    // come before commit. If it fails, commit is not attempted.
    if (zipClose(zip, nullptr) != ZIP_OK || !out.commit())
        throw kit::Error(
            QStringLiteral("Не удалось записать резервную копию \"%1\": %2").arg(native(zipPath), out.errorString()));
    return s;
}

Summary restore(const QString& zipPath, const QString& folder)
{
    const auto bad = [&](const QString& why) {
        return kit::Error(QStringLiteral("\"%1\" не восстановлена: %2").arg(native(zipPath), why));
    };
    QDir target(folder);
    // Remembered before anything is created, because cleanUp may remove the folder only if this
    // call made it.
    const bool existed = target.exists();
    if (existed && !target.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        throw bad(
            QStringLiteral("папка \"%1\" не пуста; восстанавливать можно только в пустую папку.").arg(native(folder)));
    // QDir::exists is false for a plain file as well, so a file in the folder's place is caught
    // here and not taken for an absent folder.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw bad(QStringLiteral("\"%1\" — файл, а не папка.").arg(native(folder)));

    QFile in(zipPath);
    if (!in.open(QIODevice::ReadOnly)) throw bad(in.errorString());
    zlib_filefunc64_def io = deviceFunctions();
    unzFile zip = unzOpen2_64(&in, &io);
    if (!zip) throw bad(QStringLiteral("это не zip-архив или он повреждён."));
    // Closes the archive on normal return and on a throw. It is declared after the input file, so
    // it runs while that device still exists.
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};

    // Every name first: nothing is written from an archive that is not a backup of ours.
    Summary s;
    int catalogues = 0;
    auto entryName = [&](unz_file_info64& info) {
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw bad(QStringLiteral("архив повреждён."));
        // Bit 11 of the flags marks a UTF-8 name, as addFile sets it; other names are read as
        // Latin-1.
        return (info.flag & (1 << 11)) ? QString::fromUtf8(name) : QString::fromLatin1(name);
    };
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        const QString name = entryName(info);
        // Bit 0 of the flags marks an encrypted entry.
        if (info.flag & 1) throw bad(QStringLiteral("файл «%1» в архиве зашифрован.").arg(name));
        switch (classify(name)) {
        case Entry::Foreign:
            throw bad(QStringLiteral("в архиве есть «%1» — это не резервная копия каталога.").arg(name));
        case Entry::Catalogue:
            ++catalogues;
            s.catalogueName = name;
            break;
        case Entry::Picture: ++s.pictures; break;
        case Entry::Folder: break;
        }
    }
    if (catalogues != 1)
        throw bad(catalogues == 0 ? QStringLiteral("в архиве нет файла каталога.")
                                  : QStringLiteral("в архиве несколько файлов каталога."));

    // Holds the files this call has created, so that cleanUp deletes nothing else.
    std::vector<QString> written;
    const bool madeFolder = !existed;
    auto cleanUp = [&] {
        for (auto it = written.rbegin(); it != written.rend(); ++it) QFile::remove(*it);
        // rmdir removes empty folders only, so the files have to go first, then the slots, then
        // IMAGE, then the folder itself.
        for (const QString& slot : Slots) target.rmdir(slot);
        target.rmdir(QStringLiteral("IMAGE"));
        if (madeFolder) QDir().rmdir(folder);
    };
    try {
        // mkpath also succeeds for a folder that already exists. Both slot folders are made even
        // when the archive holds no pictures.
        if (!QDir().mkpath(folder) || !target.mkpath(Slots[0]) || !target.mkpath(Slots[1]))
            throw bad(QStringLiteral("не удалось создать папки в \"%1\".").arg(native(folder)));
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
            unz_file_info64 info;
            const QString name = entryName(info);
            if (classify(name) == Entry::Folder) continue;
            const QString path = target.filePath(name);
            QFile outFile(path);
            // The target was empty at the start, so a file found here came from an earlier entry
            // of the same archive.
            if (outFile.exists()) throw bad(QStringLiteral("в архиве дважды записан «%1».").arg(name));
            if (!outFile.open(QIODevice::WriteOnly)) throw bad(outFile.errorString());
            // Recorded before the first byte is written, so a half-written file is removed as
            // well.
            written.push_back(path);
            if (unzOpenCurrentFile(zip) != UNZ_OK) throw bad(QStringLiteral("не читается «%1».").arg(name));
            for (;;) {
                const int n = unzReadCurrentFile(zip, buf.data(), unsigned(buf.size()));
                if (n < 0) {
                    unzCloseCurrentFile(zip);
                    throw bad(QStringLiteral("«%1» в архиве повреждён.").arg(name));
                }
                if (n == 0) break;
                if (outFile.write(buf.constData(), n) != n) {
                    unzCloseCurrentFile(zip);
                    throw bad(
                        QStringLiteral("не удалось записать \"%1\": %2").arg(native(path), outFile.errorString()));
                }
            }
            // The CRC is checked here, at the end of the entry.
            if (unzCloseCurrentFile(zip) != UNZ_OK) throw bad(QStringLiteral("«%1» в архиве повреждён.").arg(name));
            // Buffered data may fail to reach the disk only now; the destructor would close the
            // file without reporting it.
            if (!outFile.flush())
                throw bad(QStringLiteral("не удалось записать \"%1\": %2").arg(native(path), outFile.errorString()));
        }
        auto engine = db::Engine::openFile(target.filePath(s.catalogueName));
        auto st = engine->prepare(QStringLiteral("PRAGMA quick_check"));
        const bool ok = st->step() && st->text(0) == "ok";
        // This frees the statement itself, whereas st->reset() would only rewind it for another
        // run.
        st.reset();
        if (!ok) throw bad(QStringLiteral("файл каталога в архиве повреждён."));
        s.rows = countRows(*engine);
    } catch (...) {
        // By now unwinding has closed the output file and the engine, which matters on Windows,
        // where a file held open may refuse to be deleted.
        cleanUp();
        throw;
    }
    return s;
}

} // namespace backup
