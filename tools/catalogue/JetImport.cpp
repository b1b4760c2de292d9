/*
 * Imports an old Jet database into a new catalogue file and reports what could not be kept as it
 * was. importJet checks the target, reads the wanted tables into memory, lets build create a file
 * under a temporary name, has writeTable fill it table by table, and finally publishes it under
 * the real name. The table descriptions, the tables read and the schema share one order of tables
 * and columns, and the code pairs them by index. Altered ids, amounts and texts do not stop the
 * import; each adds a line to the ImportSummary passed along.
 */
#include "tools/catalogue/JetImport.h"

#include "data/schema/CatalogueSchema.h"

#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/TextLimit.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/catalogue/JetReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace catalogue {

namespace {

using jet::Kind;

// Our tables and columns; the old file uses the same names, in any letter case.
const std::vector<jet::TableWanted>& wantedTables()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Columns keep the schema's order, which puts the id in cell 0 and lets unitsOf
    // look a column up by its index.
    static const std::vector<jet::TableWanted> wanted = [] {
        std::vector<jet::TableWanted> all;
        for (const Table* t : tables()) {
            jet::TableWanted w{QLatin1String(t->name), {}};
            for (const Column& c : t->columns) {
                // BCD becomes Money, both integer kinds become Integer, and what remains, short
                // strings and memos, becomes Text.
                const Kind k = c.kind == db::Field::Kind::BCD ? Kind::Money
                               : (c.kind == db::Field::Kind::AutoInc || c.kind == db::Field::Kind::Integer)
                                   ? Kind::Integer
                                   : Kind::Text;
                w.columns.push_back({QLatin1String(c.name), k});
            }
            all.push_back(std::move(w));
        }
        return all;
    }();
    return wanted;
}

// Unpaired surrogates would be silently mangled by the UTF-8 conversion: replace them visibly.
QString toText(const std::u16string& units, int* broken)
{
    QString s;
    s.reserve(qsizetype(units.size()));
    *broken = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // The pair test has to come first, because each half of a valid pair is a surrogate too.
        // D83D DE00 is kept whole; D83D 0041 becomes U+FFFD and A, with one unit counted as
        // broken. One unit replaces one unit, so the length does not change.
        if (QChar::isHighSurrogate(u) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
            s.append(QChar(u));
            s.append(QChar(units[++i]));
        } else if (QChar::isSurrogate(u)) {
            s.append(QChar(QChar::ReplacementCharacter));
            ++*broken;
        } else {
            s.append(QChar(u));
        }
    }
    return s;
}

// Turns away an unusable target before the old file is read. It is an early answer only: a file
// may still appear during the import, which is why publish tests the name again.
void check(const QString& newPath)
{
    const QFileInfo target(newPath);
    // exists() follows links and is false for a link whose target is gone, so links are tested
    // separately.
    if (target.exists() || target.isSymLink())
        throw db::Error(QStringLiteral("\"%1\" already exists; it will not be overwritten").arg(newPath));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) throw db::Error(QStringLiteral("the folder \"%1\" does not exist").arg(folder.filePath()));
    if (!folder.isWritable())
        throw db::Error(QStringLiteral("the folder \"%1\" is not writable").arg(folder.filePath()));
}

// Gives the finished file its name, never replacing a file that appeared in the meantime.
#ifdef _WIN32
void publish(const QString& unfinished, const QString& newPath)
{
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
    const std::wstring from = QDir::toNativeSeparators(QFileInfo(unfinished).absoluteFilePath()).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(QFileInfo(newPath).absoluteFilePath()).toStdWString();
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return;
    // Fetched before the unfinished file is removed, since that call can overwrite the last error.
    const DWORD error = GetLastError();
    QFile::remove(unfinished);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        throw db::Error(QStringLiteral("\"%1\" already exists; it will not be overwritten").arg(newPath));
    throw db::Error(QStringLiteral("cannot name the new file \"%1\": Windows error %2").arg(newPath).arg(error));
}
#else
void publish(const QString& unfinished, const QString& newPath)
{
    const QByteArray from = QFile::encodeName(unfinished);
    const QByteArray to = QFile::encodeName(newPath);
    // Renames and refuses an existing name in one step, leaving no gap between test and move.
    // EEXIST is final and skips the fallbacks below.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno != EEXIST) {
        // Not every file system knows RENAME_NOREPLACE; a hard link refuses an existing name too.
        rc = ::link(from.constData(), to.constData());
        // After link both names stand for the same file, so dropping the old one completes the
        // move.
        if (rc == 0) ::unlink(from.constData());
        else if ((errno == EPERM || errno == EOPNOTSUPP)
                 && !QFileInfo::exists(newPath))             // ENOTSUP is the same code here
            rc = ::rename(from.constData(), to.constData()); // neither (FAT, some network shares)
    }
    if (rc != 0) {
        // Saved first, because removing the file can change errno.
        const int error = errno;
        QFile::remove(unfinished);
        if (error == EEXIST)
            throw db::Error(QStringLiteral("\"%1\" already exists; it will not be overwritten").arg(newPath));
        throw db::Error(QStringLiteral("cannot name the new file \"%1\": %2")
                            .arg(newPath, QString::fromLocal8Bit(std::strerror(error))));
    }
}
#endif

// The most UTF-16 code units a column of ours keeps, 0 for no limit: a memo has none.
qsizetype unitsOf(const QString& table, std::size_t column)
{
    for (const Table* t : tables())
        if (QLatin1String(t->name) == table && column < t->columns.size())
            return t->columns[column].kind == db::Field::Kind::WideString ? db::TextFieldUnits : 0;
    // An unknown table or column is treated like a memo, without a limit.
    return 0;
}

// Expects each row to hold one cell per wanted column, in the same order. It makes two passes over
// the rows: the first finds the highest id, the second settles ids, adjusts values that do not fit
// and inserts.
void writeTable(db::Engine& e, const jet::TableWanted& w, const jet::Table& t, ImportSummary& summary)
{
    QStringList names;
    QStringList marks;
    for (std::size_t i = 0; i < w.columns.size(); ++i) {
        names << e.quoteIdentifier(w.columns[i].name);
        marks << QStringLiteral("?%1").arg(i + 1);
    }
    auto insert = e.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(e.quoteIdentifier(w.name), names.join(u','), marks.join(u',')));

    const std::int64_t exactLimit = e.exactFractionLimit().units();
    std::set<std::int64_t> ids;
    std::int64_t maxId = 0;
    // Must see all rows before one is written, so that a replacement id cannot collide with a
    // later record. Ids 5, 5, none, 9 give maxId 9 and are stored as 5, 10, 11, 9.
    for (const auto& row : t.rows)
        if (row[0].kind == Kind::Integer) maxId = std::max(maxId, row[0].number);

    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const auto& row = t.rows[r];
        std::int64_t id = row[0].number;
        // A record must keep its number (its pictures are filed under it); only one without a
        // usable number gets a new one, and the user hears which.
        if (row[0].kind != Kind::Integer) {
            id = ++maxId;
            summary.inexact << QStringLiteral("%1: record %2 in file order has no id; stored as id %3")
                                   .arg(w.name)
                                   .arg(r + 1)
                                   .arg(id);
        } else if (!ids.insert(id).second) {
            const std::int64_t old = id;
            id = ++maxId;
            summary.inexact << QStringLiteral(
                                   "%1: id %2 occurs more than once; record %3 in file order stored as id %4")
                                   .arg(w.name)
                                   .arg(old)
                                   .arg(r + 1)
                                   .arg(id);
        }
        // Bound apart from the other cells because id may differ from cell 0; the loop below
        // therefore starts at column 1.
        insert->bind(1, db::Value::integer(id));
        for (std::size_t c = 1; c < row.size(); ++c) {
            const jet::Cell& cell = row[c];
            // Built after the id is settled, so messages name the id under which the record can be
            // found in the new file.
            const QString where = QStringLiteral("%1 id %2, %3").arg(w.name).arg(id).arg(w.columns[c].name);
            db::Value v;
            switch (cell.kind) {
            case Kind::Null: break;
            case Kind::Integer: v = db::Value::integer(cell.number); break;
            case Kind::Money: {
                db::Money m = db::Money::fromUnits(cell.number);
                // Whole amounts pass at any size; only an amount with a fraction, at or beyond the
                // limit in either direction, is rounded.
                if (m.units() % db::Money::Scale != 0 && (m.units() <= -exactLimit || m.units() >= exactLimit)) {
                    // Integer division cuts towards zero, so half a unit with the amount's own
                    // sign is added first and halves round away from zero. Were Scale 100, 250
                    // would give 300 / 100 = 3 and -250 would give -3.
                    const std::int64_t half = m.units() < 0 ? -db::Money::Scale / 2 : db::Money::Scale / 2;
                    const db::Money whole = db::Money::fromWhole((m.units() + half) / db::Money::Scale);
                    summary.inexact << QStringLiteral("%1: %2 cannot be stored exactly (fractional amounts must be "
                                                      "below %3); stored as %4")
                                           .arg(where, m.toString(), db::Money::fromUnits(exactLimit).toString(),
                                                whole.toString());
                    m = whole;
                }
                v = db::Value::money(m);
                break;
            }
            case Kind::Text: {
                int broken = 0;
                // Repaired before the length is checked, so the cut below works on well-formed
                // text. A text can earn both messages.
                QString text = toText(cell.text, &broken);
                if (broken)
                    summary.inexact << QStringLiteral("%1: the text holds %2 invalid UTF-16 code unit(s); "
                                                      "stored with U+FFFD in their place")
                                           .arg(where)
                                           .arg(broken);
                // Lengths are UTF-16 code units, so a character outside the basic plane counts as
                // two. The message takes its size after the cut and thus tells what was really
                // stored.
                if (const qsizetype limit = unitsOf(w.name, c); limit > 0 && text.size() > limit) {
                    text.truncate(db::wholeUnits(text, limit));
                    summary.inexact << QStringLiteral(
                                           "%1: the text is longer than %2 UTF-16 code units; stored cut to %3")
                                           .arg(where)
                                           .arg(limit)
                                           .arg(text.size());
                }
                v = db::Value::text(text);
                break;
            }
            }
            insert->bind(int(c + 1), v);
        }
        insert->step();
        insert->reset();
    }

    // maxId includes the ids given out above: in the example of 5, 5, none, 9 it is now 11. An
    // empty table, or one without a positive id, leaves the counter alone.
    if (!t.rows.empty() && maxId > 0) e.setNextKey(w.name, maxId);
    summary.tables.push_back({w.name, std::int64_t(t.rows.size())});
    // Prefixed with the table name, since two tables may have left behind columns of the same
    // name.
    for (const QString& c : t.otherColumns) summary.otherColumns << w.name + u'.' + c;
}

} // namespace

QString ImportSummary::toText() const
{
    QString s;
    for (const Table& t : tables)
        s += QStringLiteral("%1: %2 %3\n")
                 .arg(t.name)
                 .arg(t.rows)
                 .arg(t.rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
    if (!otherColumns.isEmpty())
        s += QStringLiteral("Columns left behind (the new file has no place for them): %1\n")
                 .arg(otherColumns.join(QStringLiteral(", ")));
    // Depends on inexact alone: columns left behind are listed above and do not prevent the
    // message that all values were carried over.
    if (inexact.isEmpty()) {
        s += QStringLiteral("All values carried over exactly.\n");
    } else {
        s += QStringLiteral("Not carried over exactly (%1):\n").arg(inexact.size());
        for (const QString& line : inexact) s += QStringLiteral("  %1\n").arg(line);
    }
    return s;
}

ImportSummary importJet(const QString& oldPath, const QString& newPath)
{
    check(newPath);
    // jet::read gets this same list, and its result is matched to it by index when the tables are
    // written.
    const auto& wanted = wantedTables();
    // Everything is read before the new file is begun: a bad old file leaves nothing behind.
    const std::vector<jet::Table> tables = jet::read(oldPath, wanted);
    ImportSummary summary;
    // Built under a name of its own and moved into place only when complete, so that NEW never
    // exists half-made, not even when the import is interrupted.
    const QFileInfo target(newPath);
    // The name lies in the target's own folder, so the final move normally stays within one file
    // system. For parts.db it looks like .parts.db.1f2e3d4c5b6a7988.importing; the random number
    // keeps two imports from meeting in one file.
    const QString unfinished = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.importing").arg(target.fileName()).arg(QRandomGenerator::global()->generate64(), 0, 16));
    // If writing fails, build deletes the unfinished file and the exception passes through here,
    // so publish is not reached and no summary is returned.
    build(unfinished, [&](db::Engine& e) {
        for (std::size_t i = 0; i < wanted.size(); ++i) writeTable(e, wanted[i], tables[i], summary);
    });
    // build has committed and its engine is gone, so the file is closed by the time it is moved.
    publish(unfinished, target.absoluteFilePath());
    return summary;
}

} // namespace catalogue
