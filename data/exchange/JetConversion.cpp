/*
 * Replaces a catalogue file with one produced by a separate command-line tool, run as a child
 * process. convert() checks that the backup name is free and the tool exists, lets the tool write
 * a temporary file beside the catalogue, and only then swaps names: old file to backup, temporary
 * file to catalogue. Failures are thrown as db::Error, and the original is not touched until the
 * tool has ended normally and its output exists.
 */
#include "data/exchange/JetConversion.h"
#include "kit/db/Error.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
// A function-local static, so the setter and catalogueTool() share one string; empty means no
// override.
QString& toolOverride()
{
    static QString tool;
    return tool;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

const QString unchanged = QStringLiteral(" Каталог не изменён.");

// A big old catalogue takes a while; a reader that hangs must not keep the program waiting forever.
constexpr int importLimitMs = 10 * 60 * 1000;
} // namespace

QString jetConversion::catalogueTool()
{
    if (!toolOverride().isEmpty()) return toolOverride();
#ifdef _WIN32
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantorel-db.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantorel-db");
#endif
}

void jetConversion::setCatalogueTool(const QString& path) { toolOverride() = path; }

QString jetConversion::backupPath(const QString& catalogue)
{
    const QFileInfo fi(catalogue);
    // completeBaseName() drops only the last ending: Stock.2020.bin gives Stock.2020.jet.bak.
    // Files that differ only in that ending share one backup name.
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".jet.bak");
}

void jetConversion::convert(const QString& catalogue)
{
    const QFileInfo fi(catalogue);
    const QString backup = jetConversion::backupPath(catalogue);
    // An earlier backup may be the only copy of someone's data: never replaced.
    if (QFileInfo::exists(backup))
        throw db::Error(QStringLiteral("Файл \"%1\" уже существует, поэтому каталог \"%2\" не преобразован. "
                                       "Перенесите или переименуйте этот файл и запустите программу снова.")
                            .arg(native(backup), native(catalogue))
                        + unchanged);
    const QString tool = jetConversion::catalogueTool();
    if (!QFileInfo(tool).isFile())
        throw db::Error(QStringLiteral("Не найдена программа преобразования \"%1\".").arg(native(tool)) + unchanged);

    // Hidden, and never a name of anyone else's: the tool refuses an existing file anyway.
    QString temp;
    // The empty name forces a first pass; a taken one raises n, so BD.bin under process 4242 tries
    // .BD.bin.import-4242-0, then -1. In the catalogue's own folder the last step is a plain
    // rename.
    for (int n = 0; temp.isEmpty() || QFileInfo::exists(temp); ++n)
        temp = fi.path()
               + QStringLiteral("/.%1.import-%2-%3").arg(fi.fileName()).arg(QCoreApplication::applicationPid()).arg(n);
    // Always throws, so the checks below need no return after it; any partial output is removed
    // first.
    const auto fail = [&](const QString& why) {
        QFile::remove(temp);
        throw db::Error(QStringLiteral("Не удалось преобразовать каталог \"%1\": %2").arg(native(catalogue), why)
                        + unchanged);
    };

    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(tool, {QStringLiteral("import-jet"), catalogue, temp});
    if (!p.waitForStarted())
        fail(QStringLiteral("программа \"%1\" не запускается (%2).").arg(native(tool), p.errorString()));
    if (!p.waitForFinished(importLimitMs)) {
        p.kill();
        // The process must be gone before fail() removes a file it may still hold open.
        p.waitForFinished();
        fail(QStringLiteral("чтение старого файла не закончилось за %1 минут.").arg(importLimitMs / 60000));
    }
    // An exit code means something only after a normal exit, so a crash is tested separately.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said =
            QString::fromUtf8(p.readAllStandardError()).remove(QStringLiteral("vantorel-db: ")).trimmed();
        fail(said.isEmpty() ? QStringLiteral("программа преобразования завершилась с кодом %1.").arg(p.exitCode())
                            : said);
    }
    if (!QFileInfo(temp).isFile()) fail(QStringLiteral("программа преобразования не создала новый файл."));

    // QFile::rename does not overwrite, so the old file has to give up its name first.
    if (!QFile::rename(catalogue, backup))
        fail(QStringLiteral("старый файл не переименовывается в \"%1\".").arg(native(backup)));
    if (!QFile::rename(temp, catalogue)) {
        // Has to come before fail(), which throws.
        QFile::rename(backup, catalogue);
        fail(QStringLiteral("новый файл не переименовывается в \"%1\".").arg(native(catalogue)));
    }
}
