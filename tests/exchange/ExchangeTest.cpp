/*
 * Tests moving the parts catalogue out to CSV and XLSX files and back in, and backing it up to a
 * zip with its pictures. The fixture gives every test a new, empty catalogue in a temporary
 * folder; tests fill it with add(), export or import through files in that folder, and compare
 * what rows() reads back from the table. The import tests rely on one split: a file with bad rows
 * comes back as a plan that counts and names them, while a file that cannot be used at all throws
 * kit::Error. In both cases the table must stay as it was. The backup tests build on the same
 * fixture and add a small picture tree.
 */
#include "data/exchange/Backup.h"
#include "data/schema/CatalogueSchema.h"
#include "data/exchange/Csv.h"
#include "data/exchange/Exchange.h"
#include "kit/Error.h"
#include "kit/db/Engine.h"
#include "kit/db/TextOrder.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tools/catalogue/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <unzip.h>
#include <zip.h>
#include <iterator>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

using exchange::ImportMode;
using support::readFile;
using support::writeFile;

namespace {

// What rows() puts in place of a database NULL. It cannot be an empty string, because an empty
// text is a cell value of its own and the tests must tell the two apart.
const QString Null = QStringLiteral("<NULL>");

// One row of BD as the tests write it. An absent optional is stored as NULL, while an empty
// QString is stored as an empty text, so the two must not be swapped in the fixtures.
struct Part {
    std::int64_t id;
    std::optional<QString> name, type;
    std::optional<std::int64_t> qty;
    std::optional<QString> price; // as Money::parse reads it
    std::optional<QString> place, notes;
};

// Order of the parts matters here: SetUp makes the folder, creates the catalogue file in it and
// then opens that file, and add(), rows() and importCsv() all work through the engine opened last.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("BD.bin"));
        catalogue::create(path);
        engine = db::Engine::openFile(path);
    }

    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Inserts straight into BD and bypasses the import code, so fixtures do not depend on what is
    // being tested. Without a second argument the rows go to the fixture's own catalogue; the
    // server test passes another engine. Nothing is written to the lists of types and places, so a
    // test that needs an entry there has to insert it itself.
    void add(const std::vector<Part>& parts, db::Engine* into = nullptr)
    {
        db::Engine& e = into ? *into : *engine;
        auto st = e.prepare(QStringLiteral("INSERT INTO BD (id, Naimenovanie, tip, kolvo, zena, mesto, other) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        const auto text = [](const std::optional<QString>& s) { return s ? db::Value::text(*s) : db::Value(); };
        for (const Part& p : parts) {
            st->bind(1, db::Value::integer(p.id));
            st->bind(2, text(p.name));
            st->bind(3, text(p.type));
            st->bind(4, p.qty ? db::Value::integer(*p.qty) : db::Value());
            // The result of parse is dereferenced at once, so a fixture's price has to be text
            // that Money::parse accepts, with a point as its decimal mark.
            st->bind(5, p.price ? db::Value::money(*db::Money::parse(*p.price)) : db::Value());
            st->bind(6, text(p.place));
            st->bind(7, text(p.notes));
            st->step();
            // The statement is prepared once and used for all parts; it has to be reset before the
            // next round can bind and step it again.
            st->reset();
        }
    }

    // Every cell of BD in id order, NULL told from the empty text.
    static QList<QStringList> rows(db::Engine& e)
    {
        QList<QStringList> out;
        auto st =
            e.prepare(QStringLiteral("SELECT id, Naimenovanie, tip, kolvo, zena, mesto, other FROM BD ORDER BY id"));
        while (st->step()) {
            QStringList r;
            for (int i = 0; i < 7; ++i) {
                // NULL is tested before any typed read, since it is the one thing the text and
                // number getters are not asked to tell apart. Column 4 is the price and is read as
                // money, columns 0 and 3 are whole numbers, and the rest are UTF-8 text. Money
                // prints without trailing zeros, so an imported "12,5" is expected back as "12.5".
                if (st->isNull(i)) r << Null;
                else if (i == 4) r << st->money(i).toString();
                else if (i == 0 || i == 3) r << QString::number(st->integer(i));
                else r << QString::fromUtf8(st->text(i).data(), qsizetype(st->text(i).size()));
            }
            out << r;
        }
        return out;
    }
    QList<QStringList> rows() { return rows(*engine); }

    // Collects the first column of a query as text, in the order the query gives. Tests that care
    // about the order of insertion put an ORDER BY on the id into the SQL.
    static QStringList list(db::Engine& e, const char* sql)
    {
        QStringList out;
        auto st = e.prepare(QString::fromLatin1(sql));
        while (st->step()) out << QString::fromUtf8(st->text(0).data(), qsizetype(st->text(0).size()));
        return out;
    }

    // Writes the bytes to in.csv and imports that file into the fixture's catalogue for real, not
    // as a dry run. Bad rows show up in the returned plan, but an unusable file throws, so callers
    // that expect the second case need a try or EXPECT_THROW.
    exchange::ImportPlan importCsv(const QByteArray& content, ImportMode mode = ImportMode::Add,
                                   csv::Encoding enc = csv::Encoding::Auto)
    {
        const QString f = file("in.csv");
        QFile::remove(f);
        writeFile(f, content);
        exchange::ImportOptions o;
        o.mode = mode;
        o.encoding = enc;
        return exchange::runImport(*engine, f, o);
    }

    // Declared before engine, so it is destroyed after it: the catalogue is closed before its
    // folder is deleted, which matters on Windows, where an open file usually cannot be removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Engine> engine;
};

// Rows picked to break a careless writer or reader: mixed line breaks inside a cell, texts that
// start like a formula, leading quotes, tabs and spaces, separators within text, a "007" that must
// stay text, and the ends of the 32-bit range as quantities. Row 5 is all NULL and row 6 has empty
// texts, so the pair checks that the two are kept apart. Tests pick rows by index (awkward[1] is
// id 2), so add new ones at the end. The last id must stay 1000, the highest, for the server test.
const std::vector<Part> awkward = {
    {1, QStringLiteral("Резистор 10к"), QStringLiteral("Резистор"), 100, QStringLiteral("0.05"),
     QStringLiteral("Ящик 1"), QStringLiteral("строка 1\r\nстрока 2\nстрока 3")},
    {2, QStringLiteral("=1+1"), QStringLiteral("@SUM(A1)"), -5, QStringLiteral("-3.25"), QStringLiteral("+7 (999)"),
     QStringLiteral("-минус")},
    {3, QStringLiteral("'в кавычке"), QStringLiteral("''две"), 0, QStringLiteral("0.0001"), QStringLiteral("\tтаб"),
     QStringLiteral("\rперевод")},
    {4, QStringLiteral("он сказал \"да\"; и ушёл"), QStringLiteral("a,b"), 2147483647,
     QStringLiteral("922337203685477"), QStringLiteral("007"), QStringLiteral("\"")},
    {5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {6, QStringLiteral(""), QStringLiteral(""), -2147483647 - 1, QStringLiteral("99999999999.9999"), QStringLiteral(""),
     QStringLiteral("")},
    {7, QStringLiteral("  пробелы  "), QStringLiteral("😀 эмодзи"), 1, QStringLiteral("12.5"), QStringLiteral("Ёмкость"),
     QStringLiteral("x;y\"z\"\n")},
    {1000, QStringLiteral("далёкий id"), std::nullopt, 3, QStringLiteral("7"), std::nullopt,
     QStringLiteral("=HYPERLINK(\"x\")")},
};

// Exports the awkward rows, imports the file into a second, empty catalogue and compares all
// cells, ids included, once for each pair of separator and decimal mark.
TEST_F(ExchangeTest, RoundTripKeepsEveryCellInBothDialects)
{
    add(awkward);
    const QList<QStringList> before = rows();
    struct Dialect {
        char separator, decimal;
    };
    // A comma serves as separator in one pair and as decimal mark in the two others, so the reader
    // cannot give it a fixed meaning.
    for (const Dialect d : {Dialect{';', ','}, Dialect{',', '.'}, Dialect{'\t', ','}}) {
        SCOPED_TRACE(std::string(1, d.separator));
        const QString out = file("out.csv");
        // The export refuses to replace an existing file by default, so the file of the previous
        // round has to go first.
        QFile::remove(out);
        exchange::ExportOptions o;
        o.separator = d.separator;
        o.decimal = d.decimal;
        EXPECT_EQ(exchange::exportTable(exchange::catalogueRows(*engine), out, o), qint64(awkward.size()));

        QTemporaryDir other;
        const QString copy = other.filePath(QStringLiteral("BD.bin"));
        catalogue::create(copy);
        auto e = db::Engine::openFile(copy);
        // The import gets default options and is not told the dialect, so it has to work out the
        // separator and the decimal mark from the file itself.
        const exchange::ImportPlan plan = exchange::runImport(*e, out, {});
        EXPECT_TRUE(plan.acceptable()) << plan.summary().toStdString();
        EXPECT_EQ(plan.added, qint64(awkward.size()));
        EXPECT_EQ(rows(*e), before);
    }
}

TEST_F(ExchangeTest, WrittenCsvOpensRightInASpreadsheet)
{
    // Inserted with ids 2, 5 and 6 but expected in the order 5, 6, 2: the export sorts by name,
    // with NULL first, then the empty text, then "=1+1". The quantity -5 and the price -3,25 also
    // begin with a minus, yet they get no guard quote, because they are numbers; the note "-минус"
    // is text and does get one.
    add({awkward[1], awkward[4], awkward[5]});
    const QString out = file("out.csv");
    exchange::ExportOptions o;
    o.withId = false;
    exchange::exportTable(exchange::catalogueRows(*engine), out, o);
    const QByteArray bytes = readFile(out);
    // BOM, ';', CRLF; a formula-looking text guarded, empty text quoted, NULL left empty.
    EXPECT_EQ(bytes.toStdString(), std::string("\xEF\xBB\xBF"
                                               "Наименование;Тип;Количество;Цена (шт);Место;Примечание\r\n"
                                               ";;;;;\r\n"
                                               "\"\";\"\";-2147483648;99999999999,9999;\"\";\"\"\r\n"
                                               "'=1+1;'@SUM(A1);-5;-3,25;'+7 (999);'-минус\r\n"));
}

// Compares the export with a list sorted here by compareNoCase, so it pins the export to that
// comparison and does not spell out the order itself. The names mix case, Cyrillic with Latin, and
// Ё with е, where a plain comparison of code points would give another result.
TEST_F(ExchangeTest, ExportFollowsTheProgramsOrder)
{
    const QStringList names = {QStringLiteral("Реле"), QStringLiteral("резистор"), QStringLiteral("Ёмкость"),
                               QStringLiteral("елка"), QStringLiteral("Apple"),    QStringLiteral("banana")};
    std::vector<Part> parts;
    for (int i = 0; i < names.size(); ++i)
        parts.push_back({i + 1, names[i], std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt});
    add(parts);
    const QString out = file("out.csv");
    exchange::ExportOptions o;
    o.withId = false;
    exchange::exportTable(exchange::catalogueRows(*engine), out, o);
    QStringList shown;
    // mid(1) drops the title line and with it the byte order mark. The file ends in a line break,
    // so the split leaves an empty last piece, which is skipped. Cutting at the first semicolon is
    // enough because none of these names needs quoting.
    for (const QString& line : QString::fromUtf8(readFile(out)).split(QStringLiteral("\r\n")).mid(1))
        if (!line.isEmpty()) shown << line.section(u';', 0, 0);
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        const QByteArray x = a.toUtf8(), y = b.toUtf8();
        // The lengths passed are counts of UTF-8 bytes, not of characters, hence the conversion
        // first.
        return db::text::compareNoCase(x.constData(), std::size_t(x.size()), y.constData(), std::size_t(y.size())) < 0;
    });
    EXPECT_EQ(shown, expected);
}

TEST_F(ExchangeTest, ImportStripsExactlyOneGuardQuoteFromTextOnly)
{
    // The row is refused for '5 in the quantity column. Nothing of it is stored, which is why the
    // first row read further down belongs to the second import.
    const exchange::ImportPlan plan = importCsv("Наименование;Тип;Место;Количество\r\n"
                                                "''=1+1;'@x;\"'\";'5\r\n");
    // A quantity is no text: its quote makes it no number.
    ASSERT_EQ(plan.refused, 1);
    EXPECT_TRUE(plan.problems.value(0).contains(QStringLiteral("строка 2"))) << plan.problems.value(0).toStdString();

    // One quote goes from the front of each text: ''=1+1 becomes '=1+1, '@x becomes @x and '''
    // becomes ''. The place holds a lone quote, so what remains is an empty text and not NULL.
    // Quantity and price have no column in this file and end up NULL.
    const exchange::ImportPlan ok = importCsv("Наименование;Тип;Место;Примечание\r\n"
                                              "''=1+1;'@x;\"'\";'''\r\n");
    ASSERT_TRUE(ok.acceptable());
    EXPECT_EQ(rows().value(0).mid(1), (QStringList{QStringLiteral("'=1+1"), QStringLiteral("@x"), Null, Null,
                                                   QStringLiteral(""), QStringLiteral("''")}));
}

// Checks the upper half of the table byte by byte against Qt's converter. That converter is not
// part of every Qt build, so the test is skipped where it is absent.
TEST_F(ExchangeTest, Windows1251TableMatchesTheStandardOne)
{
    QStringDecoder reference("windows-1251");
    if (!reference.isValid()) GTEST_SKIP() << "this Qt has no Windows-1251 converter to compare with";
    for (int b = 0x80; b < 0x100; ++b) {
        if (b == 0x98) continue; // unassigned
        const char byte = char(b);
        // fromWindows1251 returns UTF-8, which is what fromStdString expects, so both sides are
        // compared as QString.
        const QString ours = QString::fromStdString(csv::fromWindows1251(std::string_view(&byte, 1)));
        const QString theirs = reference.decode(QByteArrayView(&byte, 1));
        EXPECT_EQ(ours, theirs) << "byte 0x" << std::hex << b;
    }
}

TEST_F(ExchangeTest, RussianTitlesInWindows1251AreRecognised)
{
    // "Наименование;Количество;Цена (шт)\r\nЁмкость ёлочная;5;1,5\r\n" in Windows-1251.
    const QByteArray cp(
        "\xCD\xE0\xE8\xEC\xE5\xED\xEE\xE2\xE0\xED\xE8\xE5;\xCA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE;"
        "\xD6\xE5\xED\xE0 (\xF8\xF2)\r\n\xA8\xEC\xEA\xEE\xF1\xF2\xFC \xB8\xEB\xEE\xF7\xED\xE0\xFF;5;1,5\r\n");
    // No encoding is named here, so the import has to recognise it from the bytes.
    const exchange::ImportPlan plan = importCsv(cp);
    EXPECT_EQ(plan.encoding, csv::Encoding::Windows1251);
    ASSERT_TRUE(plan.acceptable()) << plan.summary().toStdString();
    EXPECT_EQ(rows().value(0).mid(1), (QStringList{QStringLiteral("Ёмкость ёлочная"), Null, QStringLiteral("5"),
                                                   QStringLiteral("1.5"), Null, Null}));

    // Told it is UTF-8, the same bytes are refused with their line, and nothing more is written.
    EXPECT_THROW(
        {
            try {
                // Naming the encoding switches the guessing off: the bytes that were accepted
                // above must now fail, not be quietly read as Windows-1251.
                importCsv(cp, ImportMode::Add, csv::Encoding::Utf8);
            } catch (const kit::Error& e) {
                EXPECT_TRUE(e.text().contains(QStringLiteral("Строка 1"))) << e.what();
                // The inner catch exists to look at the message; without the rethrow the outer
                // EXPECT_THROW would see no exception and fail.
                throw;
            }
        },
        kit::Error);
    EXPECT_EQ(rows().size(), 1);
}

// Puts one bad row between good ones and expects the whole file to be refused: exactly one
// problem, reported for the right line, and a table equal to the one before.
TEST_F(ExchangeTest, AnyBadRowRefusesTheWholeFileWithItsLine)
{
    add({{1, QStringLiteral("Есть"), std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt}});
    const QString longName(256, u'я');
    // The limit of 255 is counted in UTF-16 units. This name has 127 + 2 = 129 of them and passes,
    // although it takes 127 * 2 + 4 = 258 bytes in UTF-8. The refused name further down, 254
    // letters and an emoji, is 255 code points but 254 + 2 = 256 units.
    const QString emojis = QString(127, u'я') + QStringLiteral("😀"); // 129 units: fine; see below
    struct Case {
        const char* why;
        QByteArray row;
        const char* reason;
    };
    // Each row carries a single mistake, and the last field is a piece of the message that must
    // name it. 2147483648 is one more than a 32-bit quantity can hold; 1,23451 has a fifth decimal
    // and is refused, not rounded; the row with id 1 clashes with the record added above, because
    // the mode is Add.
    const Case cases[] = {
        {"unbalanced quote", "\"Конденсатор;1;2\r\n", "кавычка"},
        {"text after a closing quote", "\"a\"b;1;2\r\n", "после закрывающей"},
        {"fractional quantity", "Диод;1,5;2\r\n", "количество"},
        {"quantity past 32 bits", "Диод;2147483648;2\r\n", "количество"},
        {"quantity not a number", "Диод;много;2\r\n", "количество"},
        {"five decimals", "Диод;1;1,23451\r\n", "четырёх"},
        {"price out of range", "Диод;1;99999999999999999999\r\n", "диапазон"},
        {"price not a number", "Диод;1;12 руб\r\n", "не число"},
        {"name of 256 characters", longName.toUtf8() + ";1;2\r\n", "255"},
        {"name of 255 units and an emoji", (QString(254, u'я') + QStringLiteral("😀")).toUtf8() + ";1;2\r\n", "255"},
        {"an id the catalogue has", "Диод;1;2;1\r\n", "id 1"},
        {"an id of zero", "Диод;1;2;0\r\n", "id"},
        {"more fields than titles", "Диод;1;2;;лишнее\r\n", "полей больше"},
    };
    const QList<QStringList> before = rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QByteArray content = "Наименование;Количество;Цена (шт);id\r\n"
                                   "Хороший;1;2\r\n"
                                   + emojis.toUtf8() + ";1;2\r\n" + c.row + "Ещё хороший;3;4\r\n";
        exchange::ImportPlan plan;
        try {
            plan = importCsv(content);
        } catch (const kit::Error& e) {
            ADD_FAILURE() << e.what();
            // Goes on with the next case, so one unexpected exception does not hide the results of
            // the others.
            continue;
        }
        EXPECT_EQ(plan.refused, 1);
        // An ASSERT and not an EXPECT, because the next lines index problems[0] and need it to
        // exist.
        ASSERT_EQ(plan.problems.size(), 1);
        EXPECT_TRUE(plan.problems[0].startsWith(QStringLiteral("строка 4:"))) << plan.problems[0].toStdString();
        EXPECT_TRUE(plan.problems[0].contains(QString::fromUtf8(c.reason))) << plan.problems[0].toStdString();
        EXPECT_EQ(rows(), before);
        EXPECT_TRUE(list(*engine, "SELECT Tip FROM Tip").isEmpty());
    }
}

// These files fail as a whole and not by row, so the import throws instead of returning a plan
// with refused rows.
TEST_F(ExchangeTest, FilesThatCannotBeTakenAtAll)
{
    struct Case {
        const char* why;
        QByteArray content;
        const char* message;
    };
    // The second case has the same column twice, once under its Russian title and once under its
    // database name; the import must not choose between them.
    const Case cases[] = {
        {"no name column", "Тип;Количество\r\nДиод;5\r\n", "Наименование"},
        {"two name columns", "Наименование;naimenovanie\r\nа;б\r\n", "два столбца"},
        {"empty file", "", "пуста"},
        {"UTF-16", "\xFF\xFEH\0i\0", "UTF-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            importCsv(c.content);
            ADD_FAILURE() << "accepted";
        } catch (const kit::Error& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.message))) << e.what();
        }
    }
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ExchangeTest, TitlesMatchInAnyCaseAndUnknownOnesAreNamed)
{
    // Titles may be the Russian ones or the names of the database columns, in any case. The file
    // also ends its lines with a bare LF and has a quoted price with a decimal comma, although the
    // comma is the separator too.
    const exchange::ImportPlan plan = importCsv("NAIMENOVANIE,KOLVO,цена (ШТ),Артикул,tip\n"
                                                "Реле,3,\"12,5\",A-1,Реле\n"
                                                ",,,,\n"
                                                "\n");
    ASSERT_TRUE(plan.acceptable()) << plan.summary().toStdString();
    EXPECT_EQ(plan.separator, ',');
    // The line of bare separators and the empty line are not counted as rows, so just one of the
    // three lines after the titles is read.
    EXPECT_EQ(plan.read, 1);
    // An unknown column does not refuse the file; it is left out and named, so the user can see
    // what was not taken.
    EXPECT_EQ(plan.unknownColumns, QStringList{QStringLiteral("Артикул")});
    EXPECT_TRUE(plan.summary().contains(QStringLiteral("Артикул")));
    EXPECT_EQ(rows().value(0).mid(1), (QStringList{QStringLiteral("Реле"), QStringLiteral("Реле"), QStringLiteral("3"),
                                                   QStringLiteral("12.5"), Null, Null}));
}

TEST_F(ExchangeTest, UpdateChangesTheColumnsTheFileHasAndAddsTheRest)
{
    add({{1, QStringLiteral("Старое"), QStringLiteral("Тип А"), 5, QStringLiteral("1"), QStringLiteral("Ящик"),
          QStringLiteral("заметка")}});
    // Three kinds of row: an id the catalogue has, which is updated; no id, which is added under a
    // new key; and the unused id 50, which is added under that number. Hence one updated and two
    // added.
    const QByteArray content = "id;Наименование;Количество\r\n1;Новое;7\r\n;Другое;2\r\n50;С номером;1\r\n";
    // Without --update the existing id refuses the file.
    EXPECT_EQ(importCsv(content).refused, 1);
    const exchange::ImportPlan plan = importCsv(content, ImportMode::Update);
    ASSERT_TRUE(plan.acceptable()) << plan.summary().toStdString();
    EXPECT_EQ(plan.updated, 1);
    EXPECT_EQ(plan.added, 2);
    const QList<QStringList> r = rows();
    ASSERT_EQ(r.size(), 3);
    // Type, price, place and note keep their old values because the file has no such columns. An
    // absent column means "leave alone", not "clear".
    EXPECT_EQ(r[0], (QStringList{"1", QStringLiteral("Новое"), QStringLiteral("Тип А"), "7", "1",
                                 QStringLiteral("Ящик"), QStringLiteral("заметка")}));
    EXPECT_EQ(r[1].mid(1, 1), QStringList{QStringLiteral("Другое")});
    EXPECT_EQ(r[2].mid(0, 2), (QStringList{"50", QStringLiteral("С номером")}));
}

// Merging finds its record by name, adds the quantity and leaves the rest of the record alone. The
// ids in the file play no part: the second row says id 1 but its name belongs to record 2, and
// that is where its quantity goes.
TEST_F(ExchangeTest, MergeByNameAddsQuantitiesAsTheSearchMatchesNames)
{
    add({{1, QStringLiteral("Резистор 10к"), std::nullopt, 100, std::nullopt, std::nullopt, std::nullopt},
         {2, QStringLiteral("Ёмкость 1мкФ"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {3, QStringLiteral("Дубль"), std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt}});
    const exchange::ImportPlan plan = importCsv("id;Наименование;Количество;Тип;Место\r\n"
                                                "1;РЕЗИСТОР 10К;50;Резистор;Ящик 9\r\n"
                                                "1;ёмкость 1МКФ;3;;\r\n"
                                                ";Новый диод;4;Диод;Ящик 9\r\n"
                                                ";НОВЫЙ ДИОД;6;Диод;\r\n",
                                                ImportMode::MergeByName);
    ASSERT_TRUE(plan.acceptable()) << plan.summary().toStdString();
    // Three updates come from four rows: 100 + 50 = 150 for the resistor, NULL + 3 = 3 for the
    // capacitor, and 4 + 6 = 10 for the new diode, which the third row adds and the fourth,
    // differing in case alone, then finds.
    EXPECT_EQ(plan.updated, 3);
    EXPECT_EQ(plan.added, 1);
    const QList<QStringList> r = rows();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].mid(1, 3), (QStringList{QStringLiteral("Резистор 10к"), Null, "150"})); // only the quantity changes
    EXPECT_EQ(r[1][3], QStringLiteral("3"));
    EXPECT_EQ(r[3].mid(1, 3), (QStringList{QStringLiteral("Новый диод"), QStringLiteral("Диод"), "10"}));
    // The resistor's type from the file is missing here: a row that merely adds to a quantity does
    // not extend the list of types either.
    EXPECT_EQ(list(*engine, "SELECT Tip FROM Tip ORDER BY id"), QStringList{QStringLiteral("Диод")});
    EXPECT_EQ(list(*engine, "SELECT mesto FROM Mesto ORDER BY Id"), QStringList{QStringLiteral("Ящик 9")});

    // Two records of one name: which to add to is unclear, so the file is refused.
    add({{10, QStringLiteral("дубль"), std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt}});
    const exchange::ImportPlan twice = importCsv("Наименование;Количество\r\nДУБЛЬ;1\r\n", ImportMode::MergeByName);
    EXPECT_EQ(twice.refused, 1);
    EXPECT_TRUE(twice.problems.value(0).contains(QStringLiteral("id 3, 10")));
}

// Holds sameName to the LIKE comparison of the search. The expected answer is computed for each
// pair, so a change to how LIKE folds letters must be matched in sameName.
TEST_F(ExchangeTest, SameNameIsTheSearchsComparison)
{
    const char* const pairs[][2] = {
        {"Резистор", "рЕЗИСТОР"}, {"Ёмкость", "ёмкость"}, {"емкость", "ёмкость"}, {"ABC", "abc"}, {"Straße", "STRASSE"},
        {"a_b", "axb"},           {"50%", "50x"},         {"Диод ", "Диод"},      {"ΣΑΣ", "σας"},
    };
    for (const auto& p : pairs) {
        const std::string a = p[0], b = p[1];
        // The search's LIKE with the name as a literal pattern.
        std::string pattern;
        // The wildcards and the escape character itself get a backslash, so "50%" becomes "50\%"
        // and does not match "50x". Going byte by byte is fine in UTF-8, because the bytes of a
        // multi-byte letter are all above 0x7F and cannot equal one of these three.
        for (const char c : a) {
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        const bool search = db::text::like(pattern.data(), pattern.size(), b.data(), b.size(), U'\\');
        EXPECT_EQ(exchange::sameName(a, b), search) << a << " / " << b;
    }
}

TEST_F(ExchangeTest, ImportAddsMissingTypesAndPlacesOnce)
{
    add({{1, QStringLiteral("x"), QStringLiteral("Резистор"), 1, std::nullopt, std::nullopt, std::nullopt}});
    engine->exec(QStringLiteral("INSERT INTO Tip (Tip) VALUES ('Резистор')"));
    // Диод and Ящик 1 each occur in two rows but must enter their lists once, Резистор is already
    // listed, and the quoted empty place adds no entry.
    const exchange::ImportPlan plan =
        importCsv("Наименование;Тип;Место\r\nа;Резистор;Ящик 1\r\nб;Диод;Ящик 1\r\nв;Диод;\"\"\r\n");
    ASSERT_TRUE(plan.acceptable());
    EXPECT_EQ(plan.newTypes, QStringList{QStringLiteral("Диод")});
    EXPECT_EQ(list(*engine, "SELECT Tip FROM Tip ORDER BY id"),
              (QStringList{QStringLiteral("Резистор"), QStringLiteral("Диод")}));
    EXPECT_EQ(list(*engine, "SELECT mesto FROM Mesto ORDER BY Id"), QStringList{QStringLiteral("Ящик 1")});
}

TEST_F(ExchangeTest, AConfirmedPlanIsWrittenOnlyIfNothingChangedMeanwhile)
{
    const QString f = file("in.csv");
    writeFile(f, "Наименование;Количество\r\nа;1\r\n");
    const exchange::ImportPlan plan = exchange::planImport(*engine, f, {});
    EXPECT_TRUE(rows().isEmpty()); // planning writes nothing
    // The file gains a row after it was planned, so the plan the user agreed to no longer
    // describes it; passing that plan to runImport must then throw before anything is written.
    writeFile(f, "Наименование;Количество\r\nа;1\r\nб;2\r\n");
    EXPECT_THROW(exchange::runImport(*engine, f, {}, &plan), kit::Error);
    EXPECT_TRUE(rows().isEmpty());
}

// A server catalogue goes through the same rows: export from it, import into it.
TEST_F(ExchangeTest, ServerCatalogueRoundTrip)
{
    REQUIRE_TEST_SERVER();
    const QString admin = testserver::state().info;
    const testserver::Database from(admin), into(admin);
    auto source = db::Engine::openServer(from.info());
    auto target = db::Engine::openServer(into.info());
    source->exec(catalogue::serverSchemaSql());
    target->exec(catalogue::serverSchemaSql());
    add(awkward, source.get());

    const QString out = file("server.csv");
    exchange::exportTable(exchange::catalogueRows(*source), out, {});
    const exchange::ImportPlan plan = exchange::runImport(*target, out, {});
    ASSERT_TRUE(plan.acceptable()) << plan.summary().toStdString();
    EXPECT_EQ(rows(*target), rows(*source));
    // A record added afterwards gets a key of its own, past the imported ones.
    target->exec(QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('новая')"));
    // Rows come in id order, so the last one is the new record. The import wrote explicit ids up
    // to 1000, and the server's own numbering has to continue beyond them or later inserts could
    // collide.
    EXPECT_GT(rows(*target).last().first().toLongLong(), 1000);
    // Removed again so that the server table can be compared with a file catalogue holding just
    // the awkward rows.
    target->exec(QStringLiteral("DELETE FROM BD WHERE Naimenovanie = 'новая'"));
    add(awkward);
    EXPECT_EQ(rows(*target), rows()); // the same cells as a file catalogue holds
}

// ---------------------------------------------------------------------------------------------

QMap<QString, QByteArray> unzipAll(const QString& path)
{
    // Maps each entry's name to its unpacked bytes. An archive that cannot be opened gives an
    // empty map, and looking up an absent entry gives an empty array, so callers check that what
    // they asked for is not empty.
    QMap<QString, QByteArray> out;
    // encodeName turns the path into the system's narrow encoding, so on Windows the path should
    // keep to letters the code page has.
    unzFile z = unzOpen64(QFile::encodeName(path).constData());
    if (!z) return out;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Sized from the entry's unpacked length, so a single read takes the whole entry; an empty
        // entry skips the read.
        QByteArray data(qsizetype(info.uncompressed_size), Qt::Uninitialized);
        unzOpenCurrentFile(z);
        if (!data.isEmpty()) unzReadCurrentFile(z, data.data(), unsigned(data.size()));
        unzCloseCurrentFile(z);
        out.insert(QString::fromUtf8(name), data);
    }
    unzClose(z);
    return out;
}

TEST_F(ExchangeTest, XlsxKeepsNumbersAsNumbersAndFormulasAsText)
{
    add({awkward[1], awkward[0]});
    const QString out = file("out.xlsx");
    exchange::ExportOptions o;
    o.withId = false;
    // The format follows from the file name's extension. The count covers the records and leaves
    // out the title row.
    EXPECT_EQ(exchange::exportTable(exchange::catalogueRows(*engine), out, o), 2);
    const auto parts = unzipAll(out);
    const QByteArray sheet = parts.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_FALSE(sheet.contains("<f>"));                                        // nothing to run
    EXPECT_TRUE(sheet.contains("<t>=1+1</t>"));                                 // stored as it is, as a string
    EXPECT_TRUE(sheet.contains("<v>-5</v>") && sheet.contains("<v>-3.25</v>")); // numbers
    EXPECT_TRUE(sheet.contains("state=\"frozen\""));
    // Without the id there are six columns, A to F, and the title row plus two records make three
    // rows.
    EXPECT_TRUE(sheet.contains("<autoFilter ref=\"A1:F3\"/>"));
    EXPECT_TRUE(sheet.contains("<col min=\"1\" max=\"1\""));
    const QByteArray styles = parts.value(QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains("formatCode=\"0.0000\"") && styles.contains("<b/>"));
}

// Points the system's temporary folder elsewhere for as long as it lives (Windows reads it wide).
class TempFolder {
public:
    explicit TempFolder(const QString& folder)
    {
        // The old values are saved before any is changed, in the order of names, which the
        // destructor relies on to put each one back in its place.
        for (const char* name : names) m_old.push_back(qEnvironmentVariable(name));
        set(QDir::toNativeSeparators(folder));
    }
    ~TempFolder()
    {
        for (std::size_t i = 0; i < std::size(names); ++i) put(names[i], m_old[i]);
    }
    // A copy would restore the variables a second time, when the first one goes out of scope.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

private:
    static constexpr const char* names[] = {"TMP", "TEMP", "TMPDIR"};
    // An empty value removes the variable. qEnvironmentVariable gives an empty string for one that
    // was not set, so the destructor unsets it again instead of leaving it defined.
    static void put(const char* name, const QString& value)
    {
#ifdef _WIN32
        SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(QString::fromLatin1(name).utf16()),
                                value.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(value.utf16()));
#else
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value.toUtf8());
#endif
    }
    static void set(const QString& value)
    {
        for (const char* name : names) put(name, value);
    }
    std::vector<QString> m_old;
};

// Letters no ANSI code page of a Russian or a Western Windows holds, in the temporary folder and
// in the workbook's own name: the workbook library is handed names that keep every letter.
TEST_F(ExchangeTest, XlsxExportKeepsEveryLetterOfItsFoldersNames)
{
    add({awkward[1]});
    const QString foreign = file("Ωμέγα 中文");
    ASSERT_TRUE(QDir().mkpath(foreign));
    const QString out = foreign + QStringLiteral("/Каталог Ωμέγα.xlsx");
    exchange::ExportOptions o;
    o.withId = false;
    // The message is kept outside the inner block, so the environment is restored before any
    // result is checked.
    QString error;
    {
        const TempFolder temp(foreign);
        // Confirms that the redirection took hold; otherwise the export would use the ordinary
        // folder and the test would prove nothing.
        ASSERT_EQ(QDir::fromNativeSeparators(QDir::tempPath()), foreign);
        try {
            exchange::exportTable(exchange::catalogueRows(*engine), out, o);
        } catch (const kit::Error& e) {
            error = e.text();
        }
    }
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Hidden entries are listed too, so a leftover temporary file with a dot name would also be
    // noticed. The workbook must be the one thing in the folder.
    EXPECT_EQ(QDir(foreign).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(out).fileName()})
        << "no temporary file left behind";
    const QString plain = file("check.xlsx"); // read back under a name any zip reader takes
    ASSERT_TRUE(QFile::copy(out, plain));
    EXPECT_FALSE(unzipAll(plain).value(QStringLiteral("xl/worksheets/sheet1.xml")).isEmpty());
}

TEST_F(ExchangeTest, ExportNeverLeavesAHalfFileNorOverwritesUnasked)
{
    const QString out = file("out.csv");
    writeFile(out, "keep");
    EXPECT_THROW(exchange::exportTable(exchange::catalogueRows(*engine), out, {}), kit::Error);
    EXPECT_EQ(readFile(out), QByteArray("keep"));
    EXPECT_THROW(exchange::exportTable(exchange::catalogueRows(*engine), file("out.ods"), {}), kit::Error);
    // A failing source leaves the old file whole.
    exchange::ExportOptions o;
    // With overwriting allowed, the export gets past the check for an existing file, so the
    // exception has to come from the source.
    o.overwrite = true;
    // Hands over one row before it throws, so the failure comes when writing is already under way
    // and not before it begins.
    const exchange::RowSource failing = [](const exchange::RowSink& sink) {
        sink(exchange::Row{});
        throw kit::Error(QStringLiteral("сбой"));
    };
    EXPECT_THROW(exchange::exportTable(failing, out, o), kit::Error);
    EXPECT_EQ(readFile(out), QByteArray("keep"));
}

// ---------------------------------------------------------------------------------------------

class BackupTest : public ExchangeTest {
protected:
    // The base SetUp runs first, because the rows need its engine and the pictures its folder.
    void SetUp() override
    {
        ExchangeTest::SetUp();
        add(awkward);
        for (const char* slot : {"IMAGE/1", "IMAGE/2"}) ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(slot)));
        // Three pictures in two folders: a large one, a small one, and an empty one whose
        // extension is in capitals. All three must be counted and restored.
        writeFile(file("IMAGE/1/1.jpg"), QByteArray(300000, '\x11'));
        writeFile(file("IMAGE/2/1.jpg"), "pinout");
        writeFile(file("IMAGE/2/57.JPG"), "");
    }
};

TEST_F(BackupTest, RestoredCopyHoldsTheSameRowsAndPictures)
{
    const QString zip = file("backup.zip");
    // Taken while this connection is open, as the program holds it.
    const backup::Summary s = backup::write(*engine, QStringLiteral("BD.bin"), dir.path(), zip, false);
    EXPECT_EQ(s.rows, qint64(awkward.size()));
    EXPECT_EQ(s.pictures, 3);
    // The zip now exists, so writing to the same name again must fail.
    EXPECT_THROW(backup::write(*engine, QStringLiteral("BD.bin"), dir.path(), zip, false), kit::Error);

    QTemporaryDir restoreDir;
    // Neither "new" nor "DATA" exists yet, so restore has to create the whole path.
    const QString into = restoreDir.filePath(QStringLiteral("new/DATA"));
    const backup::Summary r = backup::restore(zip, into);
    EXPECT_EQ(r.rows, qint64(awkward.size()));
    EXPECT_EQ(r.pictures, 3);
    auto restored = db::Engine::openFile(into + QStringLiteral("/BD.bin"));
    EXPECT_EQ(rows(*restored), rows());
    for (const char* p : {"IMAGE/1/1.jpg", "IMAGE/2/1.jpg", "IMAGE/2/57.JPG"})
        EXPECT_EQ(readFile(into + u'/' + QString::fromLatin1(p)), readFile(file(p))) << p;

    // Only into an empty folder.
    EXPECT_THROW(backup::restore(zip, into), kit::Error);
}

TEST_F(BackupTest, ForeignOrDamagedArchivesWriteNothing)
{
    const QString good = file("backup.zip");
    backup::write(*engine, QStringLiteral("BD.bin"), dir.path(), good, false);

    // Builds an archive with the given entries in the given order, for contents that backup::write
    // would not produce.
    const auto makeZip = [&](const char* name, const std::vector<std::pair<const char*, QByteArray>>& entries) {
        const QString p = file(name);
        zipFile z = zipOpen64(QFile::encodeName(p).constData(), APPEND_STATUS_CREATE);
        for (const auto& [n, data] : entries) {
            zipOpenNewFileInZip64(z, n, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
            zipCloseFileInZip(z);
        }
        zipClose(z, nullptr);
        return p;
    };
    QByteArray damaged = readFile(good);
    // XOR with a nonzero value is sure to change the byte, while the length of the archive and the
    // positions of its entries stay the same.
    damaged[damaged.indexOf("BD.bin") + 200] ^= 0x55; // inside the catalogue's compressed bytes
    writeFile(file("damaged.zip"), damaged);

    // The bytes of a real catalogue, so that in the first three archives the extra entry is the
    // sole reason to refuse. missing.zip is never created and covers a path that leads nowhere.
    const QByteArray db = readFile(path);
    const QString cases[] = {
        makeZip("climb.zip", {{"BD.bin", db}, {"IMAGE/1/../../evil", "x"}}),
        makeZip("other.zip", {{"BD.bin", db}, {"notes/readme.txt", "x"}}),
        makeZip("two.zip", {{"BD.bin", db}, {"BD2.bin", db}}),
        makeZip("none.zip", {{"IMAGE/1/1.jpg", "x"}}),
        makeZip("notdb.zip", {{"BD.bin", "not a database"}}),
        file("damaged.zip"),
        file("missing.zip"),
    };
    for (const QString& zip : cases) {
        SCOPED_TRACE(zip.toStdString());
        QTemporaryDir restoreDir;
        const QString into = restoreDir.filePath(QStringLiteral("DATA"));
        EXPECT_THROW(backup::restore(zip, into), kit::Error);
        // After a refusal not even the target folder may exist, so a failed restore leaves nothing
        // that could pass for a catalogue.
        EXPECT_FALSE(QFileInfo::exists(into));
        EXPECT_FALSE(QFileInfo::exists(restoreDir.filePath(QStringLiteral("evil"))));
    }
}

} // namespace
