/*
 * Moves the BD table out to CSV or XLSX and reads CSV back in. For export, a RowSource pushes rows
 * one by one into a sink, and exportTable puts the result in place through a QSaveFile, so the
 * target changes at commit. For import, Planner compares the file with the catalogue and returns
 * an ImportPlan without writing anything. runImport plans again inside a transaction, holds the
 * result against the plan the user confirmed, and then lets write apply the changes in order. Rows
 * merged into an earlier new row refer to it by its index in that list.
 */
#include "data/exchange/Exchange.h"

#include "data/schema/CatalogueSchema.h"

#include "kit/Error.h"
#include "kit/db/Engine.h"
#include "kit/db/Query.h"
#include "kit/db/TextOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <xlsxwriter.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace exchange {

namespace {

constexpr int TextLimit = 255; // UTF-16 units, as the catalogue's text columns count them
constexpr int MaxProblemsShown = 10;

// Splits the text columns from id, quantity and price; export, length checks and import parsing
// rely on this.
bool isText(Column c) { return c == Column::Name || c == Column::Type || c == Column::Place || c == Column::Notes; }

// The catalogue's columns in our order, titled with their captions; the key and the notes have
// none, so a table shows "id" and "Примечание".
struct ColumnInfo {
    QByteArray title;
    QByteArray field;
};
// Built on first use and kept for the whole run. It pairs columns by position, so the schema must
// list them in the order of the Column enum.
const std::array<ColumnInfo, ColumnCount>& columnInfo()
{
    static const std::array<ColumnInfo, ColumnCount> info = [] {
        std::array<ColumnInfo, ColumnCount> a;
        const auto& cols = catalogue::catalogueTable().columns;
        for (int c = 0; c < ColumnCount && c < int(cols.size()); ++c) {
            const catalogue::Column& col = cols[std::size_t(c)];
            a[std::size_t(c)].field = col.name;
            a[std::size_t(c)].title = col.caption ? QByteArray(col.caption) : QByteArray(col.name);
        }
        // Set after the loop so that it replaces the field name the loop put there for want of a
        // caption.
        a[std::size_t(Column::Notes)].title = "Примечание";
        return a;
    }();
    return info;
}
// The pointer stays valid because it points into the static table.
const char* titleOf(int c) { return columnInfo()[std::size_t(c)].title.constData(); }

} // namespace

QString columnTitle(Column c) { return QString::fromUtf8(columnInfo()[std::size_t(c)].title); }
QString columnFieldName(Column c) { return QString::fromUtf8(columnInfo()[std::size_t(c)].field); }

// A locale with any other decimal sign than a point is treated as using a comma, since export
// knows these two.
char localeDecimal()
{
    const QString p = QLocale().decimalPoint();
    return p == QLatin1String(".") ? '.' : ',';
}

// Returns a function that runs the query when called. It holds the engine by reference, so the
// engine must outlive it.
RowSource catalogueRows(db::Engine& engine)
{
    return [&engine](const RowSink& sink) {
        // The program's own statement, so the rows come in the order the grid shows them.
        auto st = engine.prepare(catalogue::allRowsSql().join(QString()));
        // Position of each catalogue column in the result, or -1 when the statement does not
        // return it; such a column is exported as NULL.
        std::array<int, ColumnCount> at;
        at.fill(-1);
        bool mapped = false;
        Row row;
        while (st->step()) {
            // A server names the columns only once it has run the statement.
            if (!mapped) {
                mapped = true;
                // Names are compared without regard to case, and the first match wins if a name
                // occurs twice.
                for (int i = 0; i < st->columnCount(); ++i)
                    for (int c = 0; c < ColumnCount; ++c)
                        if (at[std::size_t(c)] < 0
                            && st->columnName(i).compare(columnFieldName(Column(c)), Qt::CaseInsensitive) == 0)
                            at[std::size_t(c)] = i;
            }
            for (int c = 0; c < ColumnCount; ++c) {
                Cell& cell = row[std::size_t(c)];
                const int i = at[std::size_t(c)];
                // The same Row is reused for all records, so the text of the previous one has to
                // be cleared.
                cell.text = {};
                if (i < 0 || st->isNull(i)) {
                    cell.kind = Cell::Kind::Null;
                } else if (Column(c) == Column::Price) {
                    cell.kind = Cell::Kind::Money;
                    // Money travels as a whole number of ten-thousandths, so no rounding happens
                    // on the way to the writer.
                    cell.number = st->money(i).units();
                } else if (Column(c) == Column::Id || Column(c) == Column::Quantity) {
                    cell.kind = Cell::Kind::Integer;
                    cell.number = st->integer(i);
                } else {
                    cell.kind = Cell::Kind::Text;
                    cell.text = st->text(i);
                }
            }
            sink(row);
        }
    };
}

// Exports what the query holds in memory. The query is captured by reference and must outlive the
// returned function.
RowSource queryRows(const db::Query& query)
{
    return [&query](const RowSink& sink) {
        std::array<int, ColumnCount> index;
        for (int c = 0; c < ColumnCount; ++c) {
            const db::Field* f = query.findField(columnFieldName(Column(c)));
            // Looked up once before the rows. A field the query lacks gets -1, and its cells stay
            // NULL.
            index[std::size_t(c)] = f ? f->index() : -1;
        }
        // Owns the UTF-8 bytes that the text cells point to; one slot per column keeps all of a
        // row's texts alive until the sink returns.
        std::array<QByteArray, ColumnCount> texts;
        Row row;
        for (int r = 0; r < query.rowCount(); ++r) {
            // A record that has been started but not yet saved is not part of the catalogue, so it
            // is left out.
            if (query.isPendingNewRow(r)) continue;
            for (int c = 0; c < ColumnCount; ++c) {
                Cell& cell = row[std::size_t(c)];
                // A default cell means NULL, so the two early continues below need to set nothing.
                cell = Cell();
                if (index[std::size_t(c)] < 0) continue;
                const db::Value v = query.cellValue(r, index[std::size_t(c)]);
                if (v.isNull()) continue;
                if (Column(c) == Column::Price) {
                    cell.kind = Cell::Kind::Money;
                    cell.number = v.toMoney().units();
                } else if (isText(Column(c))) {
                    cell.kind = Cell::Kind::Text;
                    texts[std::size_t(c)] = v.toText().toUtf8();
                    cell.text =
                        std::string_view(texts[std::size_t(c)].constData(), std::size_t(texts[std::size_t(c)].size()));
                } else {
                    cell.kind = Cell::Kind::Integer;
                    cell.number = v.toInteger();
                }
            }
            sink(row);
        }
    };
}

// Goes by the last suffix without regard to case: "stock.2.CSV" is CSV. Any other ending throws,
// which exportTable relies on to fail before it touches the target.
Format formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) return Format::Csv;
    if (suffix == QLatin1String("xlsx")) return Format::Xlsx;
    throw kit::Error(
        QStringLiteral("Таблица сохраняется в файл .csv или .xlsx, а не \"%1\".").arg(QFileInfo(path).fileName()));
}

namespace {

QString writeFailed(const QString& path, const QString& why)
{
    return QStringLiteral("Не удалось записать таблицу \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
}

std::int64_t exportCsv(const RowSource& rows, QSaveFile& out, const ExportOptions& o)
{
    // The id is column 0, so starting at 1 leaves it out.
    const int first = o.withId ? 0 : 1;
    std::string buf;
    buf.reserve(1 << 20);
    // The byte-order mark lets a spreadsheet recognise UTF-8; decode removes it again on import.
    buf += csv::Utf8Bom;
    for (int c = first; c < ColumnCount; ++c) {
        if (c > first) buf += o.separator;
        csv::appendText(buf, titleOf(c), o.separator);
    }
    buf += csv::LineEnd;
    auto flush = [&] {
        // A short write counts as failure, because a truncated table would otherwise look
        // complete.
        if (out.write(buf.data(), qint64(buf.size())) != qint64(buf.size()))
            throw kit::Error(writeFailed(out.fileName(), out.errorString()));
        buf.clear();
    };
    std::int64_t count = 0;
    rows([&](const Row& row) {
        for (int c = first; c < ColumnCount; ++c) {
            if (c > first) buf += o.separator;
            const Cell& cell = row[std::size_t(c)];
            switch (cell.kind) {
            // Nothing between the separators means NULL, while appendText writes an empty text as
            // "", so the two survive a round trip.
            case Cell::Kind::Null: break;
            case Cell::Kind::Integer: csv::appendInteger(buf, cell.number); break;
            case Cell::Kind::Money: csv::appendMoney(buf, cell.number, o.decimal, o.separator); break;
            case Cell::Kind::Text: csv::appendText(buf, cell.text, o.separator); break;
            }
        }
        buf += csv::LineEnd;
        ++count;
        // Rows gather in memory and go out about a mebibyte at a time, so the size of the table
        // does not matter.
        if (buf.size() >= (1u << 20)) flush();
    });
    // Writes the last partial block, and for an empty table the header line.
    flush();
    return count;
}

// Counts UTF-16 units without converting. Continuation bytes are skipped and each lead byte counts
// one, or two for a four-byte character, which needs a surrogate pair: a two-byte Cyrillic letter
// is 1, an emoji 2.
int utf16Length(std::string_view s)
{
    int n = 0;
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b & 0xC0) != 0x80) n += (b >= 0xF0) ? 2 : 1;
    }
    return n;
}

// The workbook library opens its files by narrow names, which on Windows are in the system's ANSI
// code page: it gets a form of the folder that keeps every letter (the short name Windows keeps
// for it), or nothing when there is none.
QByteArray narrowFolderName(const QString& folder)
{
#ifdef _WIN32
    const std::wstring wide = QDir::toNativeSeparators(folder).toStdWString();
    std::wstring shortName(MAX_PATH, L'\0');
    DWORD n = GetShortPathNameW(wide.c_str(), shortName.data(), DWORD(shortName.size()));
    // When the buffer is too small the call returns the size it needs, including the terminator,
    // so a second call follows with exactly that much room.
    if (n > shortName.size()) {
        shortName.resize(n);
        n = GetShortPathNameW(wide.c_str(), shortName.data(), n);
    }
    // On failure, where n is 0, the long name is tried instead; the lossy check below decides
    // whether it will do.
    shortName = n == 0 ? wide : shortName.substr(0, n);
    BOOL lossy = FALSE;
    // The first call just measures. WC_NO_BEST_FIT_CHARS forbids look-alike letters, which would
    // quietly name a different folder.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortName.c_str(), int(shortName.size()),
                                          nullptr, 0, nullptr, &lossy);
    QByteArray narrow(bytes, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortName.c_str(), int(shortName.size()), narrow.data(), bytes,
                        nullptr, &lossy);
    // An empty result tells exportTable that the folder cannot be named in the system's code page.
    return lossy || bytes == 0 ? QByteArray() : narrow;
#else
    return QFile::encodeName(folder);
#endif
}

// Turns a library error code into an exception that names the user's file and not the temporary
// one.
void check(lxw_error e, const QString& path)
{
    if (e != LXW_NO_ERROR) throw kit::Error(writeFailed(path, QString::fromUtf8(lxw_strerror(e))));
}

// Writes the workbook as `folder`/export.xlsx; `folder` (narrow, as the library takes it) also holds
// the library's own temporary files.
std::int64_t exportXlsx(const RowSource& rows, QByteArray folder, const QString& path, const ExportOptions& o)
{
    lxw_workbook_options options{};
    // In this mode a row is written out once the next one begins, so cells must be added in row
    // order and a finished row cannot be revisited.
    options.constant_memory = LXW_TRUE; // rows go to disk as they come: 100,000 of them stay small
    options.use_zip64 = LXW_TRUE;
    options.tmpdir = folder.data();
    const QByteArray name = folder + QByteArrayLiteral("/export.xlsx");
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    if (!book) throw kit::Error(writeFailed(path, QStringLiteral("не удалось начать книгу")));
    // Closes the book when an exception leaves the function, which frees the library's memory and
    // files.
    struct Closer {
        lxw_workbook* book;
        ~Closer()
        {
            if (book) workbook_close(book);
        }
    } closer{book};
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Каталог");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "0.0000"); // the spreadsheet shows it with the user's separators
    lxw_format* wrap = workbook_add_format(book);
    format_set_text_wrap(wrap);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);

    const int first = o.withId ? 0 : 1;
    // Shifts columns left when the id is left out: the name, column 1, then lands in sheet column
    // 0.
    const auto col = [first](int c) { return lxw_col_t(c - first); };
    std::array<int, ColumnCount> widths{};
    for (int c = first; c < ColumnCount; ++c) {
        check(worksheet_write_string(sheet, 0, col(c), titleOf(c), bold), path);
        widths[std::size_t(c)] = utf16Length(titleOf(c));
    }
    // Widths are known only at the end, but a streamed sheet takes them before its rows.
    // Reasonable fixed widths for the long texts, measured ones for the rest, at most 60.
    std::int64_t count = 0;
    // Row 0 holds the titles, so this is both the current sheet row and the number of records so
    // far.
    lxw_row_t r = 0;
    std::string scratch;
    rows([&](const Row& row) {
        ++r;
        // A sheet has 1,048,576 rows and the titles take one, so the last record allowed has r =
        // 1,048,575.
        if (r > LXW_ROW_MAX - 1)
            throw kit::Error(writeFailed(path, QStringLiteral("в листе не больше 1 048 575 строк")));
        for (int c = first; c < ColumnCount; ++c) {
            const Cell& cell = row[std::size_t(c)];
            lxw_error e = LXW_NO_ERROR;
            int width = 0;
            switch (cell.kind) {
            case Cell::Kind::Null: break;
            case Cell::Kind::Integer:
                e = worksheet_write_number(sheet, r, col(c), double(cell.number), nullptr);
                width = int(std::to_string(cell.number).size());
                break;
            case Cell::Kind::Money:
                e = worksheet_write_number(sheet, r, col(c), double(cell.number) / 10000.0, money);
                // Whole digits plus five for the point and four decimals: 12500 units show as
                // 1.2500, six characters.
                width = int(std::to_string(cell.number / 10000).size()) + 5;
                break;
            case Cell::Kind::Text: {
                // No cell is written for an empty text, so in a workbook it looks the same as
                // NULL, unlike in CSV.
                if (cell.text.empty()) break;
                // The library needs a terminated string, which a view does not promise.
                scratch.assign(cell.text);
                const bool multiline = scratch.find('\n') != std::string::npos;
                e = worksheet_write_string(sheet, r, col(c), scratch.c_str(), multiline ? wrap : nullptr);
                if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                    throw kit::Error(writeFailed(path, QStringLiteral("в строке %1 текст длиннее 32 767 знаков, "
                                                                      "которые вмещает ячейка; сохраните в CSV")
                                                           .arg(r + 1)));
                width = utf16Length(cell.text);
                break;
            }
            }
            check(e, path);
            // Grows each column to its widest value so far, counting no value as wider than 60.
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], std::min(width, 60));
        }
        ++count;
    });
    // Applied after the rows because the widths are complete only now; the extra two leave some
    // air around the text.
    for (int c = first; c < ColumnCount; ++c)
        check(worksheet_set_column(sheet, col(c), col(c), widths[std::size_t(c)] + 2, nullptr), path);
    worksheet_freeze_panes(sheet, 1, 0);
    // Covers the titles and all rows down to the last one written; for an empty table that is the
    // title row alone.
    check(worksheet_autofilter(sheet, 0, 0, r, col(ColumnCount - 1)), path);
    // Disarms the closer first, so that the book is closed once and the result of that close can
    // be checked. The close is what assembles the xlsx file, so it is where a full disk may show.
    closer.book = nullptr;
    check(workbook_close(book), path);
    return count;
}

} // namespace

// Checks the suffix and the overwrite rule before opening anything. An exception at any later step
// leaves the save file uncommitted, and a file already at the path stays as it was.
std::int64_t exportTable(const RowSource& rows, const QString& path, const ExportOptions& options)
{
    const Format format = formatOf(path);
    if (!options.overwrite && QFileInfo::exists(path))
        throw kit::Error(
            QStringLiteral("Файл \"%1\" уже существует; он не будет перезаписан.").arg(QDir::toNativeSeparators(path)));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw kit::Error(writeFailed(path, out.errorString()));
    std::int64_t count = 0;
    if (format == Format::Csv) {
        count = exportCsv(rows, out, options);
    } else {
        // The library writes by a file name of its own; the result reaches the named file whole.
        QTemporaryDir dir;
        if (!dir.isValid()) throw kit::Error(writeFailed(path, dir.errorString()));
        // Has to match the file name that exportXlsx builds from the folder.
        const QString temp = dir.filePath(QStringLiteral("export.xlsx"));
        const QByteArray folder = narrowFolderName(dir.path());
        if (folder.isEmpty())
            throw kit::Error(writeFailed(
                path, QStringLiteral("в имени папки временных файлов «%1» есть буквы, которых нет в кодировке системы; "
                                     "укажите в переменной TEMP папку с другим именем")
                          .arg(QDir::toNativeSeparators(dir.path()))));
        count = exportXlsx(rows, folder, path, options);
        // Readable as a whole, because exportXlsx has closed the workbook before it returns.
        QFile in(temp);
        if (!in.open(QIODevice::ReadOnly)) throw kit::Error(writeFailed(path, in.errorString()));
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (out.write(chunk) != chunk.size()) throw kit::Error(writeFailed(path, out.errorString()));
        }
    }
    if (!out.commit()) throw kit::Error(writeFailed(path, out.errorString()));
    return count;
}

// ---------------------------------------------------------------------------------------------
// Import

namespace {

// The name search's view of a name: every character folded as its LIKE folds it.
std::u32string nameKey(std::string_view utf8)
{
    // Folding runs over full code points, so a character made of a surrogate pair is folded as
    // one.
    const QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::u32string key;
    key.reserve(std::size_t(s.size()));
    for (const char32_t c : s.toUcs4()) key += db::text::matchFold(c);
    return key;
}

struct U32Hash {
    std::size_t operator()(const std::u32string& s) const { return std::hash<std::u32string>()(s); }
};

// Grouping blanks are allowed in numbers, as a spreadsheet shows them ("1 000").
std::string withoutGrouping(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ') continue;
        if (s.substr(i).starts_with("\xC2\xA0")) {
            // The no-break space is two bytes; this steps over one and the loop over the other.
            // The narrow one below is three bytes, hence two.
            ++i;
            continue;
        } // no-break space
        if (s.substr(i).starts_with("\xE2\x80\xAF")) {
            i += 2;
            continue;
        } // narrow no-break space
        out += s[i];
    }
    return out;
}

// Returns nothing unless the whole text is one number within the limits: "1 000" and "+5" pass,
// "12a" and "1.0" do not, nor does a text left empty once its blanks are gone.
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t least, std::int64_t most)
{
    std::string s = withoutGrouping(text);
    std::string_view v = s;
    // from_chars does not accept a leading plus, so it is taken off here.
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::int64_t x = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || x < least || x > most) return std::nullopt;
    return x;
}

// Without a value, the reason holds a %1 that the caller fills with the offending text.
struct PriceResult {
    std::optional<db::Money> value;
    QString reason;
};

PriceResult parsePrice(std::string_view text)
{
    const std::string s = withoutGrouping(text);
    std::size_t point = s.find_first_of(".,");
    if (point != std::string::npos) {
        // "1,25000" is trimmed to "1,25", two decimals, and passes; "1,23456" keeps five and is
        // refused instead of being rounded. Trimming stops at the point, so zeros of the whole
        // part are not touched.
        std::size_t last = s.size();
        while (last > point + 1 && s[last - 1] == '0') --last; // trailing zeros change nothing
        if (last - point - 1 > 4)
            return {std::nullopt, QStringLiteral("в цене «%1» больше четырёх знаков после запятой")};
    }
    // Leaves nothing but ASCII digits, points, commas and a leading sign, so the conversion from
    // Latin-1 below cannot garble anything.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == ',' || (i == 0 && (c == '-' || c == '+'));
        if (!ok) return {std::nullopt, QStringLiteral("цена «%1» — не число")};
    }
    const auto m = db::Money::parse(QString::fromLatin1(s.data(), qsizetype(s.size())));
    if (!m) {
        // Picks the wording: digits with at most one point or comma form a number, so it must be
        // out of range; "1.2.3" is not a number at all.
        const bool digits = s.find_first_of("0123456789") != std::string::npos;
        return {std::nullopt,
                digits && std::count_if(s.begin(), s.end(), [](char c) { return c == '.' || c == ','; }) <= 1
                    ? QStringLiteral("цена «%1» вне допустимого диапазона")
                    : QStringLiteral("цена «%1» — не число")};
    }
    return {m, QString()};
}

// Keeps messages short. The limit counts bytes, so Cyrillic text is cut after about 20 letters.
QString shown(std::string_view s)
{
    QString t = QString::fromUtf8(s.data(), qsizetype(std::min<std::size_t>(s.size(), 40)));
    if (s.size() > 40) t += QStringLiteral("…");
    return t;
}

const char* columnKey(Column c)
{
    switch (c) {
    case Column::Type: return "тип";
    case Column::Place: return "место";
    case Column::Notes: return "примечание";
    default: return "наименование";
    }
}

// Reads one file against one catalogue and is spent after a single run, which moves the plan out.
// The catalogue has to be loaded and the header read before the first row, because takeRow looks
// up ids, names and columns gathered there. It issues SELECT statements only; write does the rest.
class Planner {
public:
    Planner(db::Engine& e, const ImportOptions& o) : m_engine(e), m_options(o) {}

    ImportPlan run(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw kit::Error(QStringLiteral("Не удалось прочитать таблицу \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), f.errorString()));
        const QByteArray bytes = f.readAll();
        // readAll returns what it got before a failure, so the error state is checked to avoid
        // importing part of a file.
        if (f.error() != QFileDevice::NoError)
            throw kit::Error(QStringLiteral("Не удалось прочитать таблицу \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), f.errorString()));
        f.close();
        // Kept as a member because the reader and the records point into this text for the whole
        // run.
        m_decoded = csv::decode(bytes, m_options.encoding);
        m_plan.encoding = m_decoded.encoding;
        // A separator of 0 in the options means it is to be detected.
        m_plan.separator = m_options.separator ? m_options.separator : csv::detectSeparator(m_decoded.utf8);
        loadCatalogue();

        csv::Reader reader(m_decoded.utf8, m_plan.separator);
        csv::Record record;
        bool header = false;
        for (;;) {
            try {
                if (!reader.next(record)) break;
            } catch (const csv::Reader::ParseError& e) {
                // Before the header nothing can be interpreted, so a broken line ends the import.
                // After it, the line is counted as read and refused, and the loop goes on, as the
                // reader has already moved past it.
                if (!header) throw kit::Error(QStringLiteral("Строка %1: %2.").arg(e.line).arg(e.reason));
                ++m_plan.read;
                refuse(e.line, e.reason);
                continue;
            }
            // Blank lines are passed over and not counted, before the header as well as between
            // rows.
            if (record.isBlank()) continue;
            if (!header) {
                readHeader(record);
                header = true;
                continue;
            }
            ++m_plan.read;
            takeRow(record);
        }
        if (!header) throw kit::Error(QStringLiteral("Таблица пуста: в ней нет даже строки заголовков."));
        // A member is not moved automatically on return, so the move spares a copy of the whole
        // list of changes.
        return std::move(m_plan);
    }

private:
    void loadCatalogue()
    {
        auto st = m_engine.prepare(QStringLiteral("SELECT id, Naimenovanie, kolvo FROM BD"));
        while (st->step()) {
            const std::int64_t id = st->integer(0);
            // A quantity of NULL is kept apart from 0, so that merging a row without a quantity
            // leaves it NULL.
            m_ids.emplace(id,
                          st->isNull(2) ? std::optional<std::int64_t>() : std::optional<std::int64_t>(st->integer(2)));
            // Several records may share one folded name; all their ids are kept so that merge can
            // refuse the ambiguous case and list them.
            if (m_options.mode == ImportMode::MergeByName && !st->isNull(1))
                m_byName[nameKey(st->text(1))].push_back(id);
        }
        const auto list = [this](const char* sql, std::unordered_set<std::string>& into) {
            auto s = m_engine.prepare(QString::fromLatin1(sql));
            while (s->step())
                if (!s->isNull(0)) into.emplace(s->text(0));
        };
        list("SELECT Tip FROM Tip", m_types);
        list("SELECT mesto FROM Mesto", m_places);
    }

    void readHeader(const csv::Record& record)
    {
        // -1 marks a file column that is not loaded.
        m_columnOf.assign(record.fields.size(), -1);
        // Which file column supplied each catalogue column, used to name both places when a column
        // appears twice.
        std::array<int, ColumnCount> seen;
        seen.fill(-1);
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const QString title =
                QString::fromUtf8(record.fields[i].data(), qsizetype(record.fields[i].size())).trimmed();
            // An untitled column, such as one made by a trailing separator, is skipped without
            // being reported as unknown.
            if (title.isEmpty() && !record.quoted[i]) continue;
            int match = -1;
            // Accepts the caption or the database field name in any letter case, so files made by
            // export match as well as ones written by hand.
            for (int c = 0; c < ColumnCount && match < 0; ++c)
                if (title.compare(columnTitle(Column(c)), Qt::CaseInsensitive) == 0
                    || title.compare(columnFieldName(Column(c)), Qt::CaseInsensitive) == 0)
                    match = c;
            if (match < 0) {
                m_plan.unknownColumns << title;
                continue;
            }
            if (seen[std::size_t(match)] >= 0)
                throw kit::Error(
                    QStringLiteral("В таблице два столбца «%1» (%2-й и %3-й); непонятно, какой из них брать.")
                        .arg(columnTitle(Column(match)))
                        .arg(seen[std::size_t(match)] + 1)
                        .arg(i + 1));
            seen[std::size_t(match)] = int(i);
            m_columnOf[i] = match;
            m_has[std::size_t(match)] = true;
        }
        // Required in all modes, even for updates by id.
        if (!m_has[std::size_t(Column::Name)])
            throw kit::Error(QStringLiteral("В таблице нет столбца «Наименование» (или «Naimenovanie»): "
                                            "без него записи не сопоставить."));
        // Merging finds records by name, so an id column in the file is dropped here and takeRow
        // passes over it.
        if (m_options.mode == ImportMode::MergeByName) m_has[std::size_t(Column::Id)] = false;
    }

    // Counts every refusal but keeps the texts of the first ten, so a file that is wrong
    // throughout does not flood the message.
    void refuse(int line, const QString& reason)
    {
        ++m_plan.refused;
        if (m_plan.problems.size() < MaxProblemsShown)
            m_plan.problems << QStringLiteral("строка %1: %2").arg(line).arg(reason);
    }

    // Turns one record into a change, or refuses it and adds none. Values are parsed first, then a
    // repeated id is looked for, and then the mode decides between insert, update and merge.
    void takeRow(const csv::Record& record)
    {
        ImportPlan::Change ch;
        ch.line = record.line;
        // Copied from the header, so all changes of a file start with the same set of columns;
        // write counts on this when it prepares its update once.
        ch.present = m_has;
        for (std::size_t i = m_columnOf.size(); i < record.fields.size(); ++i) {
            // Surplus fields are tolerated while they are NULL, as trailing separators produce
            // them.
            if (!record.isNull(i)) {
                refuse(record.line,
                       QStringLiteral("полей больше, чем столбцов в заголовке (%1)").arg(m_columnOf.size()));
                return;
            }
        }
        std::optional<std::int64_t> fileId;
        for (std::size_t i = 0; i < m_columnOf.size(); ++i) {
            const int c = m_columnOf[i];
            // A NULL field, or one missing at the end of a short row, leaves a null value. Its
            // column still counts as present, so an update clears what the catalogue held there.
            if (c < 0 || !m_has[std::size_t(c)] || record.isNull(i)) continue;
            const Column col = Column(c);
            const std::string_view raw = record.fields[i];
            db::Value& v = ch.values[std::size_t(c)];
            if (isText(col)) {
                // Text loses its guard quote here, while the numbers below use the raw field.
                const std::string_view t = record.text(i);
                // The notes are exempt from the limit.
                if (col != Column::Notes && utf16Length(t) > TextLimit) {
                    refuse(
                        record.line,
                        QStringLiteral("%1 длиннее %2 знаков").arg(QString::fromUtf8(columnKey(col))).arg(TextLimit));
                    return;
                }
                v = db::Value::text(QString::fromUtf8(t.data(), qsizetype(t.size())));
            } else if (raw.empty()) {
                continue; // "" in a number column: no number
            } else if (col == Column::Price) {
                const PriceResult p = parsePrice(raw);
                if (!p.value) {
                    refuse(record.line, p.reason.arg(shown(raw)));
                    return;
                }
                v = db::Value::money(*p.value);
            } else {
                // An id starts at 1, which leaves 0 free to mean that no id was given; a quantity
                // may be any 32-bit number.
                const auto n = parseInteger(raw, col == Column::Id ? 1 : std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max());
                if (!n) {
                    refuse(record.line,
                           col == Column::Id
                               ? QStringLiteral("id «%1» — не целое число от 1 до 2147483647").arg(shown(raw))
                               : QStringLiteral("количество «%1» — не целое число от −2147483648 до 2147483647")
                                     .arg(shown(raw)));
                    return;
                }
                // The id is kept aside and not put among the values, since it decides the kind of
                // change.
                if (col == Column::Id) fileId = *n;
                else v = db::Value::integer(*n);
            }
        }
        if (fileId) {
            // The second row with the same id is refused and the message names the first, because
            // it is unclear which of them should count.
            const auto again = m_fileIds.find(*fileId);
            if (again != m_fileIds.end()) {
                refuse(record.line, QStringLiteral("id %1 уже был в строке %2").arg(*fileId).arg(again->second));
                return;
            }
            m_fileIds.emplace(*fileId, record.line);
        }

        // A row without a name cannot be matched, so in merge mode it falls through and is added
        // as a new record.
        if (m_options.mode == ImportMode::MergeByName && !ch.values[std::size_t(Column::Name)].isNull()) {
            if (!merge(ch)) return;
        } else if (fileId && m_ids.count(*fileId)) {
            // An id the catalogue already has is changed in Update mode and refused otherwise. An
            // id it does not have is inserted under that number in both cases.
            if (m_options.mode != ImportMode::Update) {
                refuse(record.line, QStringLiteral("запись с id %1 уже есть в каталоге (чтобы изменить её, "
                                                   "импортируйте с обновлением)")
                                        .arg(*fileId));
                return;
            }
            ch.kind = ImportPlan::Change::Kind::Update;
            ch.id = *fileId;
            ++m_plan.updated;
        } else {
            ch.kind = ImportPlan::Change::Kind::Insert;
            // 0 lets the database assign the key.
            ch.id = fileId.value_or(0);
            ++m_plan.added;
        }
        // A merged row changes nothing but the quantity, so its type and place are not written and
        // must not add to the lists.
        if (ch.kind != ImportPlan::Change::Kind::AddQuantity) {
            noteList(ch, Column::Type, m_types, m_plan.newTypes);
            noteList(ch, Column::Place, m_places, m_plan.newPlaces);
        }
        m_plan.changes.push_back(std::move(ch));
    }

    // Looks for the name in the catalogue first, then among the rows this file has already added,
    // and otherwise plans a new record. Returns false when the row was refused.
    bool merge(ImportPlan::Change& ch)
    {
        const QByteArray name = ch.values[std::size_t(Column::Name)].toText().toUtf8();
        const std::u32string key = nameKey(std::string_view(name.constData(), std::size_t(name.size())));
        const db::Value& qty = ch.values[std::size_t(Column::Quantity)];
        const auto existing = m_byName.find(key);
        const auto added = m_newByName.find(key);
        if (existing != m_byName.end()) {
            // With several matches there is no telling which stock to raise.
            if (existing->second.size() > 1) {
                QStringList ids;
                for (const std::int64_t id : existing->second) ids << QString::number(id);
                refuse(ch.line, QStringLiteral("наименование совпадает с несколькими записями каталога (id %1)")
                                    .arg(ids.join(u", ")));
                return false;
            }
            const std::int64_t id = existing->second.front();
            // A reference on purpose: the sum stays in m_ids for later rows of the same name. With
            // 5 in stock, rows of 3 and 2 produce changes that set 8 and then 10.
            std::optional<std::int64_t>& stock = m_ids[id];
            if (!addQuantity(ch.line, stock, qty)) return false;
            ch.kind = ImportPlan::Change::Kind::AddQuantity;
            ch.id = id;
            // The new total, not the difference, because write sets the quantity outright.
            ch.values[std::size_t(Column::Quantity)] = stock ? db::Value::integer(*stock) : db::Value();
            ++m_plan.updated;
        } else if (added != m_newByName.end()) {
            // The record does not exist yet, so the quantity is added to its planned insert: rows
            // of 4 and 6 end as one insert with 10.
            ImportPlan::Change& first = m_plan.changes[std::size_t(added->second)];
            std::optional<std::int64_t> stock;
            if (!first.values[std::size_t(Column::Quantity)].isNull())
                stock = first.values[std::size_t(Column::Quantity)].toInteger();
            if (!addQuantity(ch.line, stock, qty)) return false;
            first.values[std::size_t(Column::Quantity)] = stock ? db::Value::integer(*stock) : db::Value();
            // The file may have no quantity column, so the flag is set along with the value.
            first.present[std::size_t(Column::Quantity)] = true;
            ch.kind = ImportPlan::Change::Kind::AddQuantity;
            // Tells write that this change needs no statement of its own. It still goes into the
            // list, to keep its line.
            ch.mergeInto = added->second;
            ++m_plan.updated;
        } else {
            ch.kind = ImportPlan::Change::Kind::Insert;
            // The size is the index this change is about to get, because takeRow appends it right
            // after this returns true.
            m_newByName.emplace(key, int(m_plan.changes.size()));
            ++m_plan.added;
        }
        return true;
    }

    // No quantity to add leaves the stock as it is, NULL included; otherwise NULL counts as 0. The
    // sum is formed in 64 bits, so going past the 32-bit range is noticed and the stock is not
    // touched.
    bool addQuantity(int line, std::optional<std::int64_t>& stock, const db::Value& more)
    {
        if (more.isNull()) return true;
        const std::int64_t sum = stock.value_or(0) + more.toInteger();
        if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()) {
            refuse(line,
                   QStringLiteral("количество вместе с имеющимся (%1) выходит за 2147483647").arg(stock.value_or(0)));
            return false;
        }
        stock = sum;
        return true;
    }

    // Collects types and places the catalogue does not list yet. The set reports a successful
    // insertion once per text, so the list has no repeats and keeps the order of the file. Texts
    // are compared exactly, letter case included.
    static void noteList(const ImportPlan::Change& ch, Column c, std::unordered_set<std::string>& known,
                         QStringList& added)
    {
        const db::Value& v = ch.values[std::size_t(c)];
        if (v.isNull() || v.toText().isEmpty()) return;
        if (known.emplace(v.toText().toStdString()).second) added << v.toText();
    }

    db::Engine& m_engine;
    ImportOptions m_options;
    ImportPlan m_plan;
    csv::Decoded m_decoded;
    std::vector<int> m_columnOf; // file column -> Column, or -1
    // Catalogue columns that the header supplies; they become the present flags of each change.
    std::array<bool, ColumnCount> m_has{};
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> m_ids; // id -> quantity
    std::unordered_map<std::int64_t, int> m_fileIds;                     // id -> line
    std::unordered_map<std::u32string, std::vector<std::int64_t>, U32Hash> m_byName;
    std::unordered_map<std::u32string, int, U32Hash> m_newByName; // name -> index of its insert
    std::unordered_set<std::string> m_types, m_places;
};

// Carries out a plan inside the transaction its caller holds: new types and places first, then the
// changes in file order. It commits nothing itself, so an exception leaves the decision to the
// caller.
void write(db::Engine& e, const ImportPlan& plan)
{
    const auto addList = [&e](const char* sql, const QStringList& values) {
        auto st = e.prepare(QString::fromLatin1(sql));
        for (const QString& v : values) {
            st->bind(1, db::Value::text(v));
            st->step();
            // Rewinds the prepared statement so that it can be bound and run again for the next
            // value.
            st->reset();
        }
    };
    addList("INSERT INTO Tip (Tip) VALUES (?1)", plan.newTypes);
    addList("INSERT INTO Mesto (mesto) VALUES (?1)", plan.newPlaces);

    // The numbering starts at ?2 to match the statement with an id, so one loop binds column c to
    // parameter c + 1 in both.
    auto insertNew = e.prepare(QStringLiteral("INSERT INTO BD (Naimenovanie, tip, kolvo, zena, mesto, other) "
                                              "VALUES (?2, ?3, ?4, ?5, ?6, ?7)"));
    auto insertWithId = e.prepare(QStringLiteral("INSERT INTO BD (id, Naimenovanie, tip, kolvo, zena, mesto, other) "
                                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    auto setQuantity = e.prepare(QStringLiteral("UPDATE BD SET kolvo = ?1 WHERE id = ?2"));
    std::unique_ptr<db::Statement> update;
    // Raised by explicit ids alone, as ch.id is 0 for the other inserts.
    std::int64_t largestGivenId = 0;
    for (const ImportPlan::Change& ch : plan.changes) {
        try {
            switch (ch.kind) {
            case ImportPlan::Change::Kind::Insert: {
                db::Statement& st = ch.id ? *insertWithId : *insertNew;
                if (ch.id) st.bind(1, db::Value::integer(ch.id));
                largestGivenId = std::max(largestGivenId, ch.id);
                for (int c = 1; c < ColumnCount; ++c) st.bind(c + 1, ch.values[std::size_t(c)]);
                st.step();
                st.reset();
                break;
            }
            case ImportPlan::Change::Kind::Update: {
                // Prepared at the first update and used for the rest, which works because all
                // updates of a plan have the same columns present.
                if (!update) {
                    QStringList sets;
                    for (int c = 1; c < ColumnCount; ++c)
                        if (ch.present[std::size_t(c)])
                            sets << QStringLiteral("%1 = ?%2").arg(columnFieldName(Column(c))).arg(c + 1);
                    if (sets.isEmpty()) break;
                    update = e.prepare(QStringLiteral("UPDATE BD SET %1 WHERE id = ?1").arg(sets.join(u", ")));
                }
                update->bind(1, db::Value::integer(ch.id));
                // Must pass over the same columns as the loop that built the statement, or a value
                // would be bound to a parameter it does not have.
                for (int c = 1; c < ColumnCount; ++c)
                    if (ch.present[std::size_t(c)]) update->bind(c + 1, ch.values[std::size_t(c)]);
                update->step();
                update->reset();
                break;
            }
            case ImportPlan::Change::Kind::AddQuantity:
                if (ch.mergeInto >= 0) break; // the earlier insert carries the sum
                setQuantity->bind(1, ch.values[std::size_t(Column::Quantity)]);
                setQuantity->bind(2, db::Value::integer(ch.id));
                setQuantity->step();
                setQuantity->reset();
                break;
            }
        } catch (const kit::Error& err) {
            // Adds the line of the file, which the database's own message cannot know.
            throw kit::Error(QStringLiteral("Строка %1: %2").arg(ch.line).arg(err.text()));
        }
    }
    // A server's key counter does not follow keys given explicitly: new records must not collide.
    if (largestGivenId > e.lastKey(QStringLiteral("BD"))) e.setNextKey(QStringLiteral("BD"), largestGivenId);
}

} // namespace

// A fixed English line, unlike summary, which is the Russian text for the user.
QString ImportPlan::oneLine() const
{
    return QStringLiteral("rows read %1, added %2, updated %3, refused %4")
        .arg(read)
        .arg(added)
        .arg(updated)
        .arg(refused);
}

QString ImportPlan::summary() const
{
    QStringList lines;
    lines << QStringLiteral("Строк в таблице: %1 (кодировка %2).").arg(read).arg(csv::encodingName(encoding));
    lines << QStringLiteral("Будет добавлено записей: %1, обновлено: %2, отклонено строк: %3.")
                 .arg(added)
                 .arg(updated)
                 .arg(refused);
    if (!newTypes.isEmpty()) lines << QStringLiteral("Новые типы: %1.").arg(newTypes.join(QStringLiteral(", ")));
    if (!newPlaces.isEmpty())
        lines << QStringLiteral("Новые места хранения: %1.").arg(newPlaces.join(QStringLiteral(", ")));
    if (!unknownColumns.isEmpty())
        lines
            << QStringLiteral("Неизвестные столбцы не загружаются: %1.").arg(unknownColumns.join(QStringLiteral(", ")));
    if (!problems.isEmpty()) {
        // Says how many are shown when the list was cut: with 14 refused and 10 kept it adds
        // "(первые 10)".
        lines << QStringLiteral("Отклонённые строки%1:")
                     .arg(refused > problems.size() ? QStringLiteral(" (первые %1)").arg(problems.size()) : QString());
        for (const QString& p : problems) lines << QStringLiteral("  ") + p;
    }
    return lines.join(u'\n');
}

// A dry run: the catalogue is read and nothing is written, so the plan may be shown for
// confirmation first.
ImportPlan planImport(db::Engine& engine, const QString& path, const ImportOptions& options)
{
    return Planner(engine, options).run(path);
}

ImportPlan runImport(db::Engine& engine, const QString& path, const ImportOptions& options, const ImportPlan* confirmed)
{
    // Opened before planning, so that the reading of the catalogue and the writing of the changes
    // belong to one transaction. The commit is reached only after write has finished.
    db::Transaction tx(engine);
    ImportPlan plan = Planner(engine, options).run(path);
    // A plan that is not acceptable goes back to the caller with its problems listed and nothing
    // written.
    if (!plan.acceptable()) return plan;
    // Compares the counts and the new list entries with what the user agreed to, since the file
    // and the catalogue were read afresh. A null pointer skips the comparison.
    if (confirmed
        && (plan.read != confirmed->read || plan.added != confirmed->added || plan.updated != confirmed->updated
            || plan.newTypes != confirmed->newTypes || plan.newPlaces != confirmed->newPlaces))
        throw kit::Error(QStringLiteral("Каталог или таблица изменились после проверки; ничего не записано. "
                                        "Повторите импорт."));
    write(engine, plan);
    tx.commit();
    return plan;
}

// Compares names exactly as the merge does, so a caller can predict which names would be taken as
// one.
bool sameName(std::string_view a, std::string_view b) { return nameKey(a) == nameKey(b); }

} // namespace exchange
