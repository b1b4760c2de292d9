/*
 * Checks the import of old Jet files into a new catalogue, through catalogue::importJet and
 * through the command-line tool. Good files are compared cell by cell with CSV files that hold the
 * expected content, read by a small parser which keeps NULL apart from an empty string. Bad and
 * odd inputs are made from BD.bin by cutting, overwriting or patching its bytes in a temporary
 * folder, so the byte patterns and expected counts here depend on that one file. The tests that
 * import skip themselves when BD.bin is absent.
 */
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "tests/support/Files.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/catalogue/JetImport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif

using support::readFile;
using support::writeFile;

namespace {

const QString dataDir = QStringLiteral(JET_TEST_DATA);

QString data(const QString& name) { return dataDir + u'/' + name; }

// BD.bin stands for the whole set: if it is there, the CSV files and the variants are expected
// too, and a missing CSV fails the test instead of skipping it.
bool haveData() { return QFileInfo(data(QStringLiteral("BD.bin"))).isFile(); }

// A checkout without the shared test files beside it skips what needs them; CI has them.
#define REQUIRE_JET_DATA()                                                                                             \
    do {                                                                                                               \
        if (!haveData()) GTEST_SKIP() << "Jet test files not found in " << dataDir.toStdString();                      \
    } while (false)

using Field = std::optional<QString>; // nullopt: NULL
using Record = std::vector<Field>;

// RFC 4180: an empty unquoted field is NULL, "" an empty string; line breaks inside quotes are kept.
std::vector<Record> parseCsv(const QString& text)
{
    std::vector<Record> rows;
    Record row;
    QString cell;
    // `inQuotes` is the state at the current character, `quoted` remembers until the end of the
    // cell that it had quotes, and `any` tells that a row has been started but not yet stored.
    bool quoted = false, inQuotes = false, any = false;
    auto endCell = [&] {
        // The text alone cannot tell NULL from an empty string, as both leave `cell` empty;
        // `quoted` decides. The row 1,,"" gives "1", NULL and an empty string.
        row.push_back(quoted || !cell.isEmpty() ? Field(cell) : std::nullopt);
        cell.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        any = true;
        if (inQuotes) {
            // A doubled quote inside quotes is one literal quote: "x""y" gives x"y. This has to be
            // tested before the single quote, which would end the quoted part.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            inQuotes = quoted = true;
        } else if (c == u',') {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line break; a CR or LF on its own ends the row as well. Without
            // the skip, the LF would add a row with a single NULL cell.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            endCell();
            rows.push_back(std::move(row));
            // A moved-from vector has no guaranteed content, so it is cleared before the next row
            // uses it.
            row.clear();
            any = false;
        } else {
            cell += c;
        }
    }
    // Stores a last row that has no line break after it. When the text ends with a line break,
    // `any` is false and no extra row appears.
    if (any) {
        endCell();
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(CsvReader, QuotesNullsAndLineBreaks)
{
    // The text ends without a line break, so the third row also exercises the code after the loop.
    const auto rows = parseCsv(QStringLiteral("a,b,c\r\n1,,\"\"\r\n\"x\"\"y\",\"p\r\nq\",z"));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].size(), 3u);
    EXPECT_FALSE(rows[1][1].has_value());
    EXPECT_EQ(rows[1][2], Field(QString()));
    EXPECT_EQ(rows[2][0], Field(QStringLiteral("x\"y")));
    EXPECT_EQ(rows[2][1], Field(QStringLiteral("p\r\nq")));
}

enum class Col { Integer, Money, Text };
struct ColumnShape {
    const char* name;
    Col kind;
};
// The order of the columns matters: the test selects them in this order, takes the first as the
// key and inserts its own record through the second, which must therefore accept a text.
struct TableShape {
    const char* name;
    std::vector<ColumnShape> columns; // the first is the id
};
// The order of the tables must be the one in which importJet lists them in its summary, because
// the test pairs the two lists by index.
const std::vector<TableShape> tables = {
    {"BD",
     {{"id", Col::Integer},
      {"Naimenovanie", Col::Text},
      {"tip", Col::Text},
      {"kolvo", Col::Integer},
      {"zena", Col::Money},
      {"mesto", Col::Text},
      {"other", Col::Text}}},
    {"Tip", {{"id", Col::Integer}, {"Tip", Col::Text}}},
    {"Mesto", {{"Id", Col::Integer}, {"mesto", Col::Text}}},
};

// A stored cell as the CSV would write it; nullopt for NULL.
Field storedCell(const db::Statement& st, int i, Col kind)
{
    // NULL has to be asked for first; the reads below give a plain value and could not tell it
    // from 0 or an empty text.
    if (st.isNull(i)) return std::nullopt;
    switch (kind) {
    case Col::Integer: return QString::number(st.integer(i));
    case Col::Money: return st.money(i).toString();
    case Col::Text: {
        const auto t = st.text(i);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    }
    return std::nullopt;
}

// The highest id that SQLite remembers for an AUTOINCREMENT table. SQLite adds the row in
// sqlite_sequence with the first insert, so nullopt means that nothing has been inserted yet.
std::optional<std::int64_t> sequence(db::Engine& e, const char* table)
{
    auto st = e.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"));
    st->bind(1, db::Value::text(QString::fromLatin1(table)));
    if (!st->step()) return std::nullopt;
    return st->integer(0);
}

// Declared ahead because the list of test cases names it before its body, which needs the byte
// helpers further down.
QString movedRowCopy(const QDir& dir);

// `file` and `make` are separate so that a made file can be held against existing CSVs:
// BD_moved_row imports a changed copy but must give the same content as BD.
struct Source {
    const char* name;                 // of the test case
    const char* file;                 // test file whose CSVs hold the expected content
    QString (*make)(const QDir& dir); // makes the file to import; nullptr: the test file itself
};

// GoogleTest finds this function by the type of its argument and prints the name in messages;
// otherwise it would print the bytes of the struct.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class ImportFile : public ::testing::TestWithParam<Source> {};

// Every cell of every table, compared with what was written into the Jet file.
TEST_P(ImportFile, CarriesEveryValueExactly)
{
    REQUIRE_JET_DATA();
    const QString file = QString::fromLatin1(GetParam().file);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString oldPath = GetParam().make ? GetParam().make(QDir(tmp.path())) : data(file + QStringLiteral(".bin"));
    // The hash is compared again after the import, which must leave the old file as it was.
    const QByteArray before = QCryptographicHash::hash(readFile(oldPath), QCryptographicHash::Sha256);
    const QDir out(tmp.filePath(QStringLiteral("out")));
    // A folder of its own, so that the listing after the import shows a journal or temporary file
    // left beside new.vdb.
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    const QString newPath = out.filePath(QStringLiteral("new.vdb"));

    const catalogue::ImportSummary summary = catalogue::importJet(oldPath, newPath);
    EXPECT_TRUE(summary.inexact.isEmpty()) << summary.toText().toStdString();
    // BD_variant has one column more than the catalogue knows; the summary must name it as
    // table.column instead of dropping it silently.
    EXPECT_EQ(summary.otherColumns,
              file == QLatin1String("BD_variant") ? QStringList{QStringLiteral("BD.datasheet")} : QStringList());
    EXPECT_EQ(QCryptographicHash::hash(readFile(oldPath), QCryptographicHash::Sha256), before);
    EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("new.vdb")});

    auto engine = db::Engine::openFile(newPath);
    // Stops here on a mismatch, since summary.tables is indexed with the same t below.
    ASSERT_EQ(summary.tables.size(), tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TableShape& shape = tables[t];
        SCOPED_TRACE(shape.name);
        const QString csvPath = data(file + QStringLiteral("__") + QLatin1String(shape.name) + QStringLiteral(".csv"));
        const QByteArray csvBytes = readFile(csvPath);
        ASSERT_FALSE(csvBytes.isEmpty()) << csvPath.toStdString();
        std::vector<Record> csv = parseCsv(QString::fromUtf8(csvBytes));
        ASSERT_FALSE(csv.empty());
        // A copy, not a reference: the erase on the next line shifts the rows, and a reference to
        // the first one would then show a record.
        const Record header = csv.front();
        csv.erase(csv.begin());

        // The old files name columns in any letter case and may hold more of them.
        std::vector<std::size_t> at;
        QStringList select;
        for (const ColumnShape& c : shape.columns) {
            std::optional<std::size_t> found;
            // `at` gets the position in the CSV of each column in the shape, so the columns of the
            // CSV may stand in another order and extra ones are passed over.
            for (std::size_t h = 0; h < header.size(); ++h)
                if (header[h] && header[h]->compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) found = h;
            ASSERT_TRUE(found.has_value()) << "no column " << c.name << " in " << csvPath.toStdString();
            at.push_back(*found);
            select << QString::fromLatin1(c.name);
        }
        // Holds pointers into csv, which must not be changed from here on or they would dangle.
        std::map<std::int64_t, const Record*> expected;
        std::int64_t maxId = 0;
        for (const Record& r : csv) {
            // Rows of equal width keep the at[] positions in range. The id is read without a check
            // for NULL, so the CSV must have one in each row.
            ASSERT_EQ(r.size(), header.size());
            const std::int64_t id = r[at[0]]->toLongLong();
            expected[id] = &r;
            maxId = std::max(maxId, id);
        }
        EXPECT_EQ(summary.tables[t].name, QLatin1String(shape.name));
        EXPECT_EQ(summary.tables[t].rows, std::int64_t(csv.size()));

        // ORDER BY 1 sorts by the first selected column, the id. The records are looked up by id,
        // so the order only makes failures easier to follow.
        auto st = engine->prepare(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(select.join(u','), QLatin1String(shape.name)));
        std::size_t seen = 0;
        while (st->step()) {
            ++seen;
            const std::int64_t id = st->integer(0);
            const auto it = expected.find(id);
            // Has to be an ASSERT: `it` is dereferenced in the loop below.
            ASSERT_NE(it, expected.end()) << "unexpected id " << id;
            for (std::size_t c = 0; c < shape.columns.size(); ++c) {
                const Field want = (*it->second)[at[c]];
                const Field got = storedCell(*st, int(c), shape.columns[c].kind);
                // Compares NULL with NULL first, so that an empty text stored for a NULL, or the
                // other way round, fails even though there are no two values to compare.
                EXPECT_EQ(got.has_value(), want.has_value()) << "id " << id << ", " << shape.columns[c].name;
                if (got && want) {
                    EXPECT_EQ(got->toStdString(), want->toStdString()) << "id " << id << ", " << shape.columns[c].name;
                }
            }
        }
        // Each stored id was found in the CSV, so with unique ids an equal count also shows that
        // no record is missing.
        EXPECT_EQ(seen, csv.size());

        // New records must never take an old number (pictures are filed by it).
        if (csv.empty()) {
            EXPECT_FALSE(sequence(*engine, shape.name).has_value());
        } else {
            EXPECT_EQ(sequence(*engine, shape.name), std::optional<std::int64_t>(maxId));
        }
        // Only the second column is given, so SQLite chooses the id and RETURNING hands it back.
        // In an empty table maxId is 0 and the new id must be at least 1.
        auto added = engine->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES ('new') RETURNING %3")
                                         .arg(QLatin1String(shape.name), QLatin1String(shape.columns[1].name),
                                              QLatin1String(shape.columns[0].name)));
        ASSERT_TRUE(added->step());
        EXPECT_GT(added->integer(0), maxId);
    }
}

INSTANTIATE_TEST_SUITE_P(TestFiles, ImportFile,
                         ::testing::Values(Source{"BD", "BD", nullptr}, Source{"BD_variant", "BD_variant", nullptr},
                                           Source{"empty", "empty", nullptr},
                                           Source{"BD_moved_row", "BD", movedRowCopy}),
                         [](const ::testing::TestParamInfo<Source>& test) { return std::string(test.param.name); });

// Overwrites to.size() bytes at the place where `from` is found, so the file keeps its length and
// its offsets stay valid. `from` must occur exactly once, or the patch could hit another record;
// if it is missing, the test fails and the bytes come back unchanged.
QByteArray patched(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << "pattern not found";
    EXPECT_EQ(bytes.indexOf(from, at + 1), -1) << "pattern not unique";
    if (at >= 0) bytes.replace(at, to.size(), to);
    return bytes;
}

// Two bytes for each ASCII character, in the byte order of the machine and without a terminating
// zero. QByteArray copies them before the temporary QString is gone.
QByteArray utf16(const char* ascii)
{
    return QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(ascii).utf16()),
                      qsizetype(2 * std::strlen(ascii)));
}

// Reads a little-endian number from its highest byte down: the bytes 34 12 give 0x12, then 0x12 <<
// 8 | 0x34 = 0x1234. The cast to an unsigned byte keeps values from 0x80 up from being
// sign-extended into the result.
std::uint32_t le(const QByteArray& b, qsizetype at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

// The reverse of le(): the lowest byte goes first, and bits of v beyond `bytes` bytes are dropped.
void putLe(QByteArray& b, qsizetype at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + i] = char(v >> (8 * i));
}

// BD.bin with record 10 moved the way Jet moves a row that outgrew its page: its bytes go to a
// new page, where the slot is marked deleted, and the old slot keeps a pointer to them.
QString movedRowCopy(const QDir& dir)
{
    // The row count is a two-byte number at offset 12 of the page, and the two-byte slots follow
    // it: slot r is at 14 + 2 * r.
    constexpr int pageSize = 4096, rowCountAt = 12;
    QByteArray b = readFile(data(QStringLiteral("BD.bin")));
    const qsizetype at = b.indexOf(QByteArray::fromHex("07000a000000")); // 7 columns, id 10
    EXPECT_GT(at, 0);
    // The whole-number division rounds down to the start of the page: 10000 / 4096 * 4096 = 8192.
    const qsizetype page = at / pageSize * pageSize;
    const int rows = int(le(b, page + rowCountAt, 2));
    int slot = -1;
    // Looks for the slot that points to the record found. The low 13 bits of a slot are the offset
    // within the page; the bits above them are flags, such as the 0x4000 and 0x8000 set below.
    for (int r = 0; r < rows; ++r)
        if ((le(b, page + rowCountAt + 2 + 2 * r, 2) & 0x1fff) == std::uint32_t(at - page)) slot = r;
    // Slot 0 will not do: the next line reads the slot before this one, and for slot 0 it would
    // read the row count.
    EXPECT_GT(slot, 0);
    // Rows are packed from the end of the page towards its front, so this row ends where the row
    // of the previous slot begins. For slot 3 the offset read is 12 + 6 = 18, which is slot 2 at
    // 14 + 4.
    const int end = int(le(b, page + rowCountAt + 2 * slot, 2) & 0x1fff);
    const QByteArray row = b.mid(at, page + end - at);

    // Pages are numbered from 0, so the old page count is the number of the appended page. It must
    // be taken before the file grows.
    const std::uint32_t newPage = std::uint32_t(b.size() / pageSize);
    QByteArray moved(pageSize, '\0');
    moved[0] = 0x01;
    moved[1] = 0x01;
    // Free space: the page less the row and the 16 bytes up to the end of its single slot (12 + 2
    // + 2). A row of 100 bytes leaves 3980.
    putLe(moved, 2, std::uint32_t(pageSize - 16 - row.size()), 2);
    moved.replace(4, 4, b.mid(page + 4, 4)); // the table's definition page
    putLe(moved, rowCountAt, 1, 2);
    // The row sits at the very end of the page, and 0x8000 marks its slot as deleted. A row of 100
    // bytes starts at 3996 = 0x0f9c, so the slot holds 0x8f9c.
    putLe(moved, rowCountAt + 2, std::uint32_t(pageSize - row.size()) | 0x8000, 2);
    moved.replace(pageSize - row.size(), row.size(), row);
    b += moved;

    // The slot keeps its offset and gains the flag 0x4000, which says that a pointer is found
    // there instead of the row.
    putLe(b, page + rowCountAt + 2 + 2 * slot, std::uint32_t(at - page) | 0x4000, 2);
    // The pointer has the page number in its upper three bytes and the row number in the lowest.
    // It overwrites the first four bytes of the old row, so `row` had to be copied before this.
    putLe(b, at, newPage << 8, 4); // row 0 of the new page
    const QString path = dir.filePath(QStringLiteral("moved.bin"));
    writeFile(path, b);
    return path;
}

struct BadCase {
    const char* name;
    // Makes the old file in `dir` and returns its path; may also prepare the target.
    std::function<QString(const QDir& dir)> prepare;
    const char* target;  // relative to dir
    const char* message; // expected within the message
};

QString copyOf(const QDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("old.bin"));
    writeFile(path, bytes);
    return path;
}

QByteArray original() { return readFile(data(QStringLiteral("BD.bin"))); }

// The length stays the same, so the damage shows only in the content of the pages and not in the
// size of the file.
QByteArray zeroedFrom(qsizetype from)
{
    QByteArray b = original();
    b.replace(from, b.size() - from, QByteArray(b.size() - from, '\0'));
    return b;
}

// Overwrites everything after the first page with pseudo-random bytes. The first page stays, so
// the file is still recognised as Jet, and the fixed seed gives the same bytes in each run.
QByteArray scrambled()
{
    QByteArray b = original();
    std::uint32_t x = 2463534242u;
    for (qsizetype i = 4096; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// The cuts are chosen to fail at different points. 100000 is no multiple of 4096 (24 pages are
// 98304), so the size alone gives it away; the cuts at whole pages have to be noticed from the
// content. /dev/zero can be read without end, so it must be refused by its kind.
const std::vector<BadCase> badCases = {
    {"missing file", [](const QDir& d) { return d.filePath(QStringLiteral("none.bin")); }, "new.vdb", "does not exist"},
    {"folder",
     [](const QDir& d) {
         d.mkdir(QStringLiteral("sub"));
         return d.filePath(QStringLiteral("sub"));
     },
     "new.vdb", "folder"},
    {"device", [](const QDir&) { return QStringLiteral("/dev/zero"); }, "new.vdb", "not a regular file"},
    {"empty file", [](const QDir& d) { return copyOf(d, {}); }, "new.vdb", "not a Microsoft Jet"},
    {"text file", [](const QDir& d) { return copyOf(d, "id,name\n1,x\n"); }, "new.vdb", "not a Microsoft Jet"},
    {"SQLite catalogue",
     [](const QDir& d) {
         // A valid database, but of the new format: importing a catalogue that is already
         // converted must be refused.
         const QString p = d.filePath(QStringLiteral("cat.vdb"));
         catalogue::create(p);
         return p;
     },
     "new.vdb", "not a Microsoft Jet"},
    {"Jet 3 file",
     [](const QDir& d) {
         QByteArray b = original();
         // Only the version byte in the header changes, so the refusal can come from nothing else
         // in the file.
         b[0x14] = 0;
         return copyOf(d, b);
     },
     "new.vdb", "another version"},
    {"header only", [](const QDir& d) { return copyOf(d, original().left(100)); }, "new.vdb", "truncated"},
    {"cut inside a page", [](const QDir& d) { return copyOf(d, original().left(100000)); }, "new.vdb", "truncated"},
    {"cut in the list of tables", [](const QDir& d) { return copyOf(d, original().left(8 * 4096)); }, "new.vdb",
     "list of tables is incomplete"},
    {"cut at half", [](const QDir& d) { return copyOf(d, original().left(original().size() / 2 / 4096 * 4096)); },
     "new.vdb", "damaged"},
    {"cut among the rows", [](const QDir& d) { return copyOf(d, original().left(40 * 4096)); }, "new.vdb",
     "table BD should hold 39 rows, but 33"},
    {"cut before the last page", [](const QDir& d) { return copyOf(d, original().left(original().size() - 4096)); },
     "new.vdb", "damaged"},
    {"second half zeroed", [](const QDir& d) { return copyOf(d, zeroedFrom(original().size() / 2 / 4096 * 4096)); },
     "new.vdb", "damaged"},
    {"pages scrambled", [](const QDir& d) { return copyOf(d, scrambled()); }, "new.vdb", "damaged"},
    {"table Mesto missing",
     [](const QDir& d) { return copyOf(d, patched(original(), utf16("Mesto"), utf16("Mestx"))); }, "new.vdb",
     "no table Mesto"},
    {"column kolvo missing",
     [](const QDir& d) { return copyOf(d, patched(original(), utf16("kolvo"), utf16("kolvx"))); }, "new.vdb",
     "table BD has no column kolvo"},
    {"target folder missing", [](const QDir&) { return data(QStringLiteral("BD.bin")); }, "no/such/folder/new.vdb",
     "does not exist"},
    {"target exists",
     [](const QDir& d) {
         // The text lets the test see that an existing target keeps its content, not merely that
         // it is still there.
         writeFile(d.filePath(QStringLiteral("new.vdb")), "keep me");
         return data(QStringLiteral("BD.bin"));
     },
     "new.vdb", "already exists"},
    {"target is a folder",
     [](const QDir& d) {
         d.mkdir(QStringLiteral("new.vdb"));
         return data(QStringLiteral("BD.bin"));
     },
     "new.vdb", "already exists"},
    // Root reads and writes past permissions, so these two only mean something for other users.
    {"unreadable file",
     [](const QDir& d) {
         const QString p = copyOf(d, original());
         QFile::setPermissions(p, {});
         return p;
     },
     "new.vdb", "cannot be read"},
    {"target folder read-only",
     [](const QDir& d) {
         d.mkdir(QStringLiteral("ro"));
         // The folder can be listed and entered but takes no new file.
         QFile::setPermissions(d.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
         return data(QStringLiteral("BD.bin"));
     },
     "ro/new.vdb", "not writable"},
};

// Each bad input: a clear message, and nothing new on disk.
TEST(ImportBadInput, RefusesWithMessageAndWritesNothing)
{
    REQUIRE_JET_DATA();
    for (const BadCase& c : badCases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        // Unix permissions and devices have no Windows form.
        if (std::string(c.name) == "unreadable file" || std::string(c.name) == "target folder read-only"
            || std::string(c.name) == "device")
            continue;
#else
        if (::geteuid() == 0
            && (std::string(c.name) == "unreadable file" || std::string(c.name) == "target folder read-only"))
            continue;
#endif
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QDir dir(tmp.path());
        const QString oldPath = c.prepare(dir);
        const QString newPath = dir.filePath(QString::fromLatin1(c.target));
        // The state of the target is recorded after prepare(), which may have created it or put
        // the old file into the same folder.
        const bool targetExisted = QFileInfo::exists(newPath);
        const QByteArray targetBefore = readFile(newPath);
        const QStringList filesBefore =
            QDir(QFileInfo(newPath).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        try {
            // A normal return is a failure here, and only db::Error counts as a refusal; an
            // exception of another type leaves the loop and fails the test.
            catalogue::importJet(oldPath, newPath);
            ADD_FAILURE() << "import succeeded";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.message))) << e.what();
        }
        EXPECT_EQ(QFileInfo::exists(newPath), targetExisted);
        EXPECT_EQ(readFile(newPath), targetBefore);
        // If the target folder was missing, there is normally nothing to list. Had the import
        // created it and left a file there, the list would differ from the empty one taken before.
        if (QFileInfo(newPath).absoluteDir().exists()) {
            EXPECT_EQ(QDir(QFileInfo(newPath).absolutePath())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      filesBefore);
        }
        // Gives the read-only folder its write permission back, so that QTemporaryDir can delete
        // it. In the other cases there is no such folder and the call changes nothing.
        QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Values the new file cannot hold exactly are stored as near as possible and each one is reported.
TEST(ImportInexact, ReportsEachValueItCannotCarry)
{
    REQUIRE_JET_DATA();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // id 35's price 1234.5678 becomes 100000000000.0001; id 18's note loses the first half of U+1F50C.
    QByteArray b =
        patched(original(), QByteArray::fromHex("4e61bc0000000000"), QByteArray::fromHex("0180c6a47e8d0300"));
    // The bytes 3d d8 0c dd are the surrogate pair D83D DD0C. Its first half becomes the letter A,
    // and DD0C is left alone, which UTF-8 cannot express.
    b = patched(b, QByteArray::fromHex("3dd80cdd"), QByteArray::fromHex("41000cdd"));
    // Tip's record "транзистор" (id 3) takes id 2, which "конденсатор" already has.
    const QByteArray transistor = QByteArray(reinterpret_cast<const char*>(u"транзистор"), 20);
    // 0200 is the column count and 03000000 the id, as in the pattern for BD's record 10. The text
    // is part of the pattern because these six bytes alone might occur elsewhere.
    b = patched(b, QByteArray::fromHex("020003000000") + transistor, QByteArray::fromHex("020002000000") + transistor);
    const QString newPath = dir.filePath(QStringLiteral("new.vdb"));
    const catalogue::ImportSummary summary = catalogue::importJet(copyOf(dir, b), newPath);
    ASSERT_EQ(summary.inexact.size(), 3) << summary.toText().toStdString();
    EXPECT_TRUE(summary.inexact[0].contains(QLatin1String("BD id 18, other"))) << summary.inexact[0].toStdString();
    EXPECT_TRUE(summary.inexact[1].contains(QLatin1String("BD id 35, zena: 100000000000.0001")))
        << summary.inexact[1].toStdString();
    EXPECT_TRUE(summary.inexact[2].contains(QLatin1String("Tip: id 2 occurs more than once")))
        << summary.inexact[2].toStdString();
    // The second record with id 2 is kept under a new number instead of replacing the first; its
    // old id 3 is not used again.
    EXPECT_TRUE(summary.inexact[2].contains(QLatin1String("stored as id 11"))) << summary.inexact[2].toStdString();
    EXPECT_TRUE(summary.toText().contains(QLatin1String("Not carried over exactly (3)")));

    auto engine = db::Engine::openFile(newPath);
    auto st = engine->prepare(QStringLiteral("SELECT zena FROM BD WHERE id = 35"));
    ASSERT_TRUE(st->step());
    // Jet counts money in ten-thousandths: the patched bytes are 1000000000000001, or
    // 100000000000.0001. The last digit does not fit and the nearest value is stored.
    EXPECT_EQ(st->money(0).toString(), QLatin1String("100000000000"));
    st = engine->prepare(QStringLiteral("SELECT other FROM BD WHERE id = 18"));
    ASSERT_TRUE(st->step());
    const auto t = st->text(0);
    // The lone half of the pair is stored as U+FFFD, the replacement character, after the A; the
    // rest of the note is unchanged.
    EXPECT_EQ(QString::fromUtf8(t.data(), qsizetype(t.size())),
              QStringLiteral("Прошит загрузчиком Arduino A\uFFFD (U+1F50C)"));
    st = engine->prepare(QStringLiteral("SELECT id FROM Tip WHERE Tip = 'транзистор'"));
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->integer(0), 11);
    // The remembered number must include the one given to the duplicate, or the next new record
    // would ask for 11 again.
    EXPECT_EQ(sequence(*engine, "Tip"), std::optional<std::int64_t>(11));
}

// A text longer than its column keeps is cut at a whole character and reported.
TEST(ImportInexact, ATextTooLongForItsColumnIsCutAndReported)
{
    REQUIRE_JET_DATA();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // BD's columns mesto and other trade names, so the place column reads the notes (memo):
    // id 40's note is 5,577 characters long.
    const QByteArray two = utf16("mesto") + QByteArray::fromHex("0a00") + utf16("other");
    // Both names have five letters, so each takes 10 bytes, and the 0a00 between them, which is
    // 10, suits either order. The patch keeps its length.
    const QByteArray swapped = utf16("other") + QByteArray::fromHex("0a00") + utf16("mesto");
    const QString newPath = dir.filePath(QStringLiteral("new.vdb"));
    const catalogue::ImportSummary summary =
        catalogue::importJet(copyOf(dir, patched(original(), two, swapped)), newPath);
    // Only one report is expected, so the remaining notes must fit into 255 units and pass uncut.
    ASSERT_EQ(summary.inexact.size(), 1) << summary.toText().toStdString();
    EXPECT_TRUE(summary.inexact[0].contains(
        QLatin1String("BD id 40, mesto: the text is longer than 255 UTF-16 code units; stored cut to 255")))
        << summary.inexact[0].toStdString();
    const QString plainPath = dir.filePath(QStringLiteral("plain.vdb"));
    catalogue::importJet(data(QStringLiteral("BD.bin")), plainPath);
    auto textOf = [](const QString& path, const char* sql) {
        auto engine = db::Engine::openFile(path);
        auto st = engine->prepare(QString::fromLatin1(sql));
        const auto t = st->step() ? st->text(0) : std::string_view();
        // The text is only a view, so it is copied into a QString while the statement and the
        // engine still exist. A query without a row gives an empty text.
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    };
    // The unpatched file, imported as it is, supplies the full note to compare with. Its length is
    // asserted because a note within the limit would prove nothing about cutting.
    const QString note = textOf(plainPath, "SELECT other FROM BD WHERE id = 40");
    ASSERT_EQ(note.size(), 5577);
    // left() counts UTF-16 code units as the limit does, so the two cuts fall at the same place.
    EXPECT_EQ(textOf(newPath, "SELECT mesto FROM BD WHERE id = 40"), note.left(255));
    EXPECT_EQ(textOf(newPath, "SELECT other FROM BD WHERE id = 40"),
              textOf(plainPath, "SELECT mesto FROM BD WHERE id = 40"));
}

// The command: summary on stdout and status 0, or a message on stderr and a failure status.
TEST(ImportCommand, ExitStatusAndOutput)
{
    REQUIRE_JET_DATA();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    struct Run {
        int code;
        QString out, err;
    };
    auto run = [](const QStringList& args) {
        QProcess p;
        // Only a start that failed for a passing reason is tried again; what the tool does is not.
        for (int attempt = 0; attempt < 3; ++attempt) {
            p.start(QStringLiteral(VANTOREL_DB_TOOL), args);
            if (p.waitForStarted(60000)) break;
        }
        p.waitForFinished(60000);
        // A crashed tool has no meaningful exit code; -1 keeps it from passing for success.
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   // A Windows tool ends its lines with CR LF.
                   QString::fromUtf8(p.readAllStandardOutput()).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                   QString::fromUtf8(p.readAllStandardError()).replace(QLatin1String("\r\n"), QLatin1String("\n"))};
    };
    const QString newPath = tmp.filePath(QStringLiteral("new.vdb"));
    // This run creates new.vdb, and the second run below depends on it being there.
    const Run ok = run({QStringLiteral("import-jet"), data(QStringLiteral("BD.bin")), newPath});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(
        ok.out.contains(QLatin1String("BD: 39 rows\nTip: 10 rows\nMesto: 8 rows\nAll values carried over exactly.\n")))
        << ok.out.toStdString();

    const Run again = run({QStringLiteral("import-jet"), data(QStringLiteral("BD.bin")), newPath});
    EXPECT_NE(again.code, 0);
    // A refused import prints nothing on stdout, so a script reading it cannot mistake the message
    // for a summary.
    EXPECT_TRUE(again.out.isEmpty());
    EXPECT_TRUE(again.err.contains(QLatin1String("already exists"))) << again.err.toStdString();

    // A file that is there and readable but is not Jet: besides the message, no target may be left
    // behind.
    const Run notJet =
        run({QStringLiteral("import-jet"), data(QStringLiteral("BD__BD.csv")), tmp.filePath(QStringLiteral("x.vdb"))});
    EXPECT_NE(notJet.code, 0);
    EXPECT_TRUE(notJet.err.contains(QLatin1String("not a Microsoft Jet"))) << notJet.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("x.vdb"))));

    const Run help = run({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QLatin1String("import-jet OLD NEW")));
}

} // namespace
