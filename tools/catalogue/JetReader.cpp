/*
 * Pulls the wanted tables and columns out of a Jet 4.0 file, parsing in a second process so that a
 * crash or an endless loop there ends as an error message here. jet::read checks the header,
 * starts that process (a fork, or vantorel-db.exe on Windows), collects its answer from a pipe and
 * decodes it. In the second process readInChild drives Reader, which goes from the list of tables
 * to a definition, its page map, the rows and their fields. Encoder and Decoder fix the byte form
 * of the traffic, so both ends have to change together. A table that cannot be read whole is an
 * error, not a partial result.
 */
#include "tools/catalogue/JetReader.h"

#include "kit/db/Error.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#ifdef _WIN32
#include <QDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace jet {

namespace {

constexpr int PageSize = 4096; // Jet 4
// The 16-bit row count sits here and the row offsets follow it from byte 14, two bytes for each
// row.
constexpr int RowCountAt = 12;
constexpr std::uint16_t DeletedRow = 0x8000;
constexpr std::uint16_t MovedRow = 0x4000; // the row holds a pointer to where it now lives
// The low 13 bits of a row's offset entry give its start and the top three are flags: 0x4F80 is a
// moved row whose bytes begin at 0x0F80.
constexpr std::uint16_t OffsetMask = 0x1fff;

// Raised inside the reader for anything the user has to hear about; carries UTF-8.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text is a fragment: it travels to the parent as the child's answer, where read puts the file
// name in front, as in: cannot import "old.mdb": the file is damaged: page 7 is missing.
[[noreturn]] void damaged(const QString& what)
{
    throw Failure(QStringLiteral("the file is damaged: %1").arg(what).toStdString());
}

// Numbers are put together byte by byte, so they may start at any address and the byte order of
// the machine does not matter.
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
// The sum is built unsigned and converted at the end, so eight bytes of FF come out as -1.
std::int64_t le64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return std::int64_t(v);
}

using Bytes = std::vector<unsigned char>;

// What the file is, checked before the reader looks inside.
void checkFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) throw db::Error(QStringLiteral("the file does not exist"));
    if (info.isDir()) throw db::Error(QStringLiteral("it is a folder, not a Jet database"));
    if (!info.isFile()) throw db::Error(QStringLiteral("it is not a regular file"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("the file cannot be read: %1").arg(f.errorString()));
    const QByteArray head = f.read(0x20);
    const qint64 size = f.size();
    // At least 0x15 bytes are needed because the version byte at 0x14 is read next. Lengths are
    // given explicitly since both patterns contain zero bytes, at which a plain C string would
    // end.
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4))
        || (head.mid(4, 16) != QByteArray("Standard Jet DB\0", 16)
            && head.mid(4, 16) != QByteArray("Standard ACE DB\0", 16)))
        throw db::Error(QStringLiteral("it is not a Microsoft Jet (Access) database"));
    if (head[0x14] != 0x01)
        throw db::Error(QStringLiteral("it is an Access database of another version than Jet 4.0 "
                                       "(Access 2000–2003); only Jet 4.0 files can be imported"));
    // Three pages is the least that can work, as the list of tables is defined on page 2, the
    // third one.
    if (size < 3 * PageSize || size % PageSize != 0)
        throw db::Error(QStringLiteral("the file is truncated or damaged: it has %1 bytes, but a Jet 4.0 file "
                                       "consists of at least three whole pages of 4096 bytes")
                            .arg(size));
}

// Jet 4 text: UTF-16LE, or after FF FE the "compressed" form in which a zero byte switches between
// one byte per character (high byte zero) and two.
std::u16string decodeText(const Bytes& b)
{
    // For example FF FE 41 00 16 04 gives "A" and U+0416: 41 is a one-byte character, 00 switches
    // to two bytes, and 16 04 is read low byte first. In two-byte mode a zero in the low position
    // is again a switch, not part of a character.
    std::u16string out;
    if (b.size() >= 2 && b[0] == 0xff && b[1] == 0xfe) {
        bool compressed = true;
        for (std::size_t i = 2; i < b.size();) {
            if (b[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.push_back(char16_t(b[i++]));
            } else {
                if (i + 1 >= b.size()) damaged(QStringLiteral("a text ends in the middle of a character"));
                out.push_back(char16_t(b[i] | b[i + 1] << 8));
                i += 2;
            }
        }
        return out;
    }
    if (b.size() % 2) damaged(QStringLiteral("a text ends in the middle of a character"));
    for (std::size_t i = 0; i < b.size(); i += 2) out.push_back(char16_t(b[i] | b[i + 1] << 8));
    return out;
}

// Column types as a table definition stores them.
enum Type : int {
    Bool = 1,
    Byte = 2,
    Int = 3,
    LongInt = 4,
    Money = 5,
    Float = 6,
    Double = 7,
    DateTime = 8,
    Binary = 9,
    TextType = 10,
    Ole = 11,
    Memo = 12,
    Guid = 15,
    Numeric = 16
};

// One column as the definition describes it. The fixed flag decides how crack finds the value:
// fixedOffset and size for a fixed column, varIndex for a variable one. The number is a third,
// separate count, used for the null mask and for sorting.
struct Column {
    QString name;
    int type = 0;
    unsigned number = 0;      // place in the row's null mask
    unsigned varIndex = 0;    // place among the variable-length columns
    unsigned fixedOffset = 0; // place among the fixed-length bytes
    unsigned size = 0;
    bool fixed = false;
};

struct Definition {
    std::uint32_t page = 0;
    // Rows the file claims to hold; read compares it with the rows it really found.
    std::uint32_t rows = 0;
    std::uint32_t usageMap = 0;  // row number, then page, of the bitmap of the table's pages
    std::vector<Column> columns; // by column number
};

// Where a value lies in the current page; empty when it is NULL.
struct Field {
    // Stays true until crack has found the value's bounds and checked them.
    bool null = true;
    int start = 0;
    int end = 0;
};

// Names a column type for the message about a column that cannot be imported; a type without a
// case here appears by its number, such as "type 15".
QString typeName(int t)
{
    switch (t) {
    case Bool: return QStringLiteral("Yes/No");
    case Byte: return QStringLiteral("Byte");
    case Int: return QStringLiteral("Integer");
    case LongInt: return QStringLiteral("Long Integer");
    case Money: return QStringLiteral("Currency");
    case Float: return QStringLiteral("Single");
    case Double: return QStringLiteral("Double");
    case DateTime: return QStringLiteral("Date/Time");
    case TextType: return QStringLiteral("Text");
    case Memo: return QStringLiteral("Memo");
    case Ole: return QStringLiteral("OLE Object");
    case Numeric: return QStringLiteral("Decimal");
    default: return QStringLiteral("type %1").arg(t);
    }
}

// Decides whether a stored type can serve the kind asked for. Whole numbers are also taken for
// Money, and read then scales them. Nothing can be asked for as Null, which is a kind for single
// values and not for columns.
bool accepts(Kind kind, int t)
{
    const bool whole = t == Byte || t == Int || t == LongInt;
    switch (kind) {
    case Kind::Integer: return whole;
    case Kind::Money: return whole || t == Money;
    case Kind::Text: return t == TextType || t == Memo;
    case Kind::Null: return false;
    }
    return false;
}

// Walks the file one page at a time through a single buffer, m_buf. Each call of page replaces its
// contents, also when made inside rowAt, longValueRow or memo, so whatever is needed after such a
// call has to be copied first. Problems with the file's contents are thrown as Failure.
class Reader {
public:
    explicit Reader(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) throw Failure("the file cannot be opened");
        // Rounds down, so a partial last page does not count and page refuses its number.
        m_pages = std::uint32_t(m_file.size() / PageSize);
        // The list of tables is itself a table, defined on page 2; it must read whole, so that a
        // table lost where it breaks off cannot pass for one the file never had.
        try {
            // Uses the overload that takes a page number, because m_tables, which the lookup by
            // name needs, is only being filled here.
            const Table objects = read(2, TableWanted{QStringLiteral("MSysObjects"),
                                                      {{QStringLiteral("Id"), Kind::Integer},
                                                       {QStringLiteral("Name"), Kind::Text},
                                                       {QStringLiteral("Type"), Kind::Integer}}});
            // Entries whose type has 1 in its low seven bits are kept as tables. The low 24 bits
            // of the Id are the page of the table's definition, the same width as the page part of
            // a row pointer.
            for (const auto& row : objects.rows)
                if (row[0].kind == Kind::Integer && row[1].kind == Kind::Text && row[2].kind == Kind::Integer
                    && (row[2].number & 0x7f) == 1)
                    m_tables.emplace_back(
                        QString(reinterpret_cast<const QChar*>(row[1].text.data()), qsizetype(row[1].text.size())),
                        std::uint32_t(row[0].number) & 0x00ffffff);
        } catch (const Failure&) {
            damaged(QStringLiteral("its list of tables is incomplete"));
        }
    }

    Table read(const TableWanted& wanted);

private:
    Table read(std::uint32_t definitionPage, const TableWanted& wanted);
    Definition definition(std::uint32_t pg, const QString& table);
    std::vector<std::uint32_t> usedPages(const Definition& def, const QString& table);
    std::vector<Field> crack(const Definition& def, int start, int end) const;

    // Reads page `pg` into the page buffer.
    const unsigned char* page(std::uint32_t pg)
    {
        // Page 0 is refused too, so a zero pointer that gets this far ends as a damaged file. The
        // result points into m_buf and holds that page only until the next call.
        if (pg == 0 || pg >= m_pages || !m_file.seek(qint64(pg) * PageSize)
            || m_file.read(reinterpret_cast<char*>(m_buf), PageSize) != PageSize)
            damaged(QStringLiteral("page %1 is missing").arg(pg));
        return m_buf;
    }
    // Bounds of row `row` on the page now in the buffer, with its flags.
    std::pair<int, int> rowBounds(std::uint32_t pg, unsigned row, std::uint16_t* flags = nullptr) const
    {
        // Rows are packed from the end of the page towards the front, so a row ends where the one
        // before it starts. With offsets 3968 and 3840, row 0 is bytes 3968 to 4095 and row 1 is
        // 3840 to 3967. The end of row 0 is the page's own end, as no entry precedes it.
        const unsigned count = le16(m_buf + RowCountAt);
        if (row >= count || RowCountAt + 2 + 2 * count > PageSize)
            damaged(QStringLiteral("row %1 of page %2 does not exist").arg(row).arg(pg));
        const std::uint16_t raw = std::uint16_t(le16(m_buf + RowCountAt + 2 + 2 * row));
        if (flags) *flags = raw & ~OffsetMask;
        const int start = raw & OffsetMask;
        const int end = row == 0 ? int(PageSize) : int(le16(m_buf + RowCountAt + 2 * row) & OffsetMask);
        // A start inside the offset list, or after the end, means the entries are broken. Later
        // code indexes the buffer with these bounds, so they are checked here for every caller.
        if (start < RowCountAt + 2 + 2 * int(count) || end > PageSize || start > end)
            damaged(QStringLiteral("row %1 of page %2 lies outside the page").arg(row).arg(pg));
        return {start, end};
    }
    // A pointer has the row in its low byte and the page in the upper three: 0x00000501 is row 1
    // of page 5. The row is returned as a copy and so outlives the next page load.
    Bytes rowAt(std::uint32_t pointer)
    {
        const std::uint32_t pg = pointer >> 8;
        const unsigned char* buf = page(pg);
        const auto [start, end] = rowBounds(pg, pointer & 0xff);
        return Bytes(buf + start, buf + end);
    }
    // Like rowAt, but insists on a page of long values, which carries the mark LVAL where a
    // table's data page has the number of its definition page. A stray pointer thus cannot pass
    // ordinary rows off as text.
    Bytes longValueRow(std::uint32_t pointer)
    {
        const std::uint32_t pg = pointer >> 8;
        const unsigned char* buf = page(pg);
        if (buf[0] != 0x01 || std::memcmp(buf + 4, "LVAL", 4) != 0)
            damaged(QStringLiteral("page %1 should hold long text but does not").arg(pg));
        const auto [start, end] = rowBounds(pg, pointer & 0xff);
        return Bytes(buf + start, buf + end);
    }
    Bytes memo(const Bytes& field);

    QFile m_file;
    std::uint32_t m_pages = 0;
    unsigned char m_buf[PageSize] = {};
    std::vector<std::pair<QString, std::uint32_t>> m_tables; // name, definition page
};

// A memo's 12-byte head: length and where the text lives (inline, one long-value row, or a chain).
Bytes Reader::memo(const Bytes& field)
{
    // Checked first, as the subtraction of 12 further down would wrap round on a shorter field.
    if (field.size() < 12) damaged(QStringLiteral("a long text has a broken header"));
    const std::uint32_t word = le32(field.data());
    // The low 30 bits are the length in bytes, and the two top bits tell where the text lives.
    // 0x8000000A is ten bytes kept right behind the head, bit 30 means one row elsewhere, and
    // neither bit means a chain.
    const std::uint32_t length = word & 0x3fffffff;
    if (word & 0x80000000) {
        if (field.size() - 12 < length) damaged(QStringLiteral("a long text is shorter than its header says"));
        return Bytes(field.begin() + 12, field.begin() + 12 + length);
    }
    std::uint32_t pointer = le32(field.data() + 4);
    if (word & 0x40000000) {
        Bytes row = longValueRow(pointer);
        if (row.size() < length) damaged(QStringLiteral("a long text is shorter than its header says"));
        // The row may be longer than the text; the surplus is cut off.
        row.resize(length);
        return row;
    }
    Bytes out;
    std::uint32_t hops = 0;
    // Each row of the chain starts with a 4-byte pointer to the next, and the rest is text. A
    // length of 5000 may come as rows of 4004 and 1004 bytes, for instance. A length of 0 reads no
    // row at all.
    while (out.size() < length) {
        // A chain that runs in a circle of rows without text would never reach the length, so the
        // number of steps is capped at the number of pages in the file.
        if (pointer == 0 || ++hops > m_pages) damaged(QStringLiteral("a long text's chain of pages is broken"));
        const Bytes row = longValueRow(pointer);
        if (row.size() < 4) damaged(QStringLiteral("a long text's chain of pages is broken"));
        pointer = le32(row.data());
        out.insert(out.end(), row.begin() + 4, row.end());
    }
    // The last row is taken whole, so here, unlike with a single row, surplus bytes count as
    // damage.
    if (out.size() != length) damaged(QStringLiteral("a long text is longer than its header says"));
    return out;
}

// Finds the table by name, ignoring case, in the list the constructor built, and leaves the work
// to the overload that takes the definition's page.
Table Reader::read(const TableWanted& wanted)
{
    for (const auto& [name, pg] : m_tables)
        if (name.compare(wanted.name, Qt::CaseInsensitive) == 0) return read(pg, wanted);
    throw Failure(QStringLiteral("it has no table %1").arg(wanted.name).toStdString());
}

// A table definition may go on over further pages, each with an 8-byte head of its own.
Definition Reader::definition(std::uint32_t pg, const QString& table)
{
    const auto broken = [&] { damaged(QStringLiteral("the definition of table %1 cannot be read").arg(table)); };
    Bytes d;
    for (std::uint32_t next = pg, hops = 0; next != 0; ++hops) {
        // Ends a chain of definition pages that leads back into itself.
        if (hops > m_pages) broken();
        const unsigned char* buf = page(next);
        if (buf[0] != 0x02) broken();
        // The first page keeps its head, because the offsets used below count from the start of
        // that page; from later pages only the part after the head is joined on, so an entry may
        // run across the seam.
        d.insert(d.end(), buf + (hops == 0 ? 0 : 8), buf + PageSize);
        next = le32(buf + 4);
    }
    Definition def;
    def.page = pg;
    def.rows = le32(d.data() + 16);
    def.usageMap = le32(d.data() + 55);
    const unsigned columns = le16(d.data() + 45);
    const std::uint64_t indexes = le32(d.data() + 51);
    // Column entries of 25 bytes follow 12 bytes for each index. With 2 indexes and 3 columns they
    // start at 63 + 24 = 87, and the names start at 87 + 75 = 162. The sum is done in 64 bits so
    // that a huge index count cannot wrap round and get past the check below.
    std::uint64_t at = 63 + indexes * 12;
    if (at + std::uint64_t(columns) * 25 > d.size()) broken();
    for (unsigned i = 0; i < columns; ++i, at += 25) {
        const unsigned char* e = d.data() + at;
        Column c;
        c.type = e[0];
        c.number = le16(e + 5);
        c.varIndex = le16(e + 7);
        c.fixed = e[15] & 0x01;
        c.fixedOffset = le16(e + 21);
        c.size = le16(e + 23);
        def.columns.push_back(c);
    }
    // The names follow the entries in the same order, each behind a 2-byte length, so they have to
    // be matched up before the sort below changes that order.
    for (Column& c : def.columns) {
        if (at + 2 > d.size()) broken();
        const unsigned length = le16(d.data() + at);
        at += 2;
        if (at + length > d.size()) broken();
        const std::u16string name = decodeText(Bytes(d.begin() + qsizetype(at), d.begin() + qsizetype(at + length)));
        c.name = QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size()));
        at += length;
    }
    // After the sort a column's place in the vector may still differ from its number, when numbers
    // are missing. Fields are therefore indexed by place and the null mask by number.
    std::sort(def.columns.begin(), def.columns.end(),
              [](const Column& a, const Column& b) { return a.number < b.number; });
    return def;
}

// The table's pages in file order, from its usage bitmap: inline (a first page and a bitmap) or
// through bitmap pages. Pages past the end of a cut file end the list; the row count then tells.
std::vector<std::uint32_t> Reader::usedPages(const Definition& def, const QString& table)
{
    const Bytes map = rowAt(def.usageMap);
    if (map.empty()) damaged(QStringLiteral("the page map of table %1 cannot be read").arg(table));
    std::vector<std::uint32_t> pages;
    const auto add = [&](std::uint64_t pg) {
        if (pg >= m_pages) return false;
        pages.push_back(std::uint32_t(pg));
        return true;
    };
    // The inline form has a type byte, a 4-byte first page and then the bits, lowest bit first. If
    // the first page is 100 and the byte at 5 is 0x05, the pages are 100 and 102.
    if (map[0] == 0) {
        if (map.size() < 5) damaged(QStringLiteral("the page map of table %1 cannot be read").arg(table));
        const std::uint64_t first = le32(map.data() + 1);
        for (std::size_t i = 0; i < (map.size() - 5) * 8; ++i)
            if (map[5 + i / 8] & (1u << (i % 8)) && !add(first + i)) break;
    } else if (map[0] == 1) {
        // In the other form each 4-byte slot names a bitmap page, which has 4 bytes of head and
        // bits for 32736 pages.
        constexpr std::uint64_t perPage = (PageSize - 4) * 8;
        bool more = true;
        for (std::size_t m = 0; more && 1 + 4 * m + 4 <= map.size(); ++m) {
            const std::uint32_t mapPage = le32(map.data() + 1 + 4 * m);
            // An empty slot still stands for its 32736 pages, so it is skipped without shifting
            // the later ones: bit 3 of slot 1 is page 32739 whether slot 0 is in use or not.
            if (mapPage == 0) continue;
            const unsigned char* bitmap = page(mapPage);
            const Bytes bits(bitmap + 4, bitmap + PageSize);
            for (std::uint64_t i = 0; more && i < perPage; ++i)
                if (bits[i / 8] & (1u << (i % 8))) more = add(m * perPage + i);
        }
    } else {
        damaged(QStringLiteral("the page map of table %1 has an unknown form").arg(table));
    }
    return pages;
}

// A row: column count, fixed-length bytes, variable-length bytes, then from its end backwards a
// null mask, the count of variable-length columns and their offsets (the last one ends them).
std::vector<Field> Reader::crack(const Definition& def, int start, int end) const
{
    const auto broken = [] { damaged(QStringLiteral("a row cannot be read")); };
    const int size = end - start;
    if (size < 2) broken();
    // The row has its own column count, which is smaller than the definition's if columns were
    // added later. The size of the null mask follows from the row's count: 10 columns take 2
    // bytes.
    const unsigned inRow = le16(m_buf + start);
    const int mask = int((inRow + 7) / 8);
    const bool anyVariable =
        std::any_of(def.columns.begin(), def.columns.end(), [](const Column& c) { return !c.fixed; });
    if (2 + mask + (anyVariable ? 2 : 0) > size) broken();
    const unsigned char* nulls = m_buf + end - mask;
    std::vector<int> offsets;
    if (anyVariable) {
        const unsigned count = le16(m_buf + end - mask - 2);
        // The offset list has one entry more than there are variable columns, the extra one being
        // the end of the last value. The size has to be checked before the loop, which reads
        // backwards from the mask.
        if (2 + mask + 2 + 2 * (int(count) + 1) > size) broken();
        for (unsigned i = 0; i <= count; ++i) offsets.push_back(int(le16(m_buf + end - mask - 4 - 2 * int(i))));
    }
    std::vector<Field> fields(def.columns.size());
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        // A set bit means that a value is present. Columns beyond the row's own count have no bit
        // in its mask and are taken as NULL.
        if (c.number >= inRow || !(nulls[c.number / 8] & (1u << (c.number % 8)))) continue;
        Field& f = fields[i];
        if (c.fixed) {
            f.start = start + 2 + int(c.fixedOffset);
            f.end = f.start + int(c.size);
        } else {
            // Offsets count from the row's start: with offsets 6 and 11, the column with varIndex
            // 0 has the five bytes 6 to 10.
            if (c.varIndex + 1 >= offsets.size()) continue; // added after this row was written
            f.start = start + offsets[c.varIndex];
            f.end = start + offsets[c.varIndex + 1];
        }
        // The value must lie between the column count and the null mask. This covers every column
        // that is present, wanted or not, so one broken field makes the whole row unreadable.
        if (f.start < start + 2 || f.end > end - mask || f.start > f.end) broken();
        f.null = false;
    }
    return fields;
}

// Does the real reading: matches the wanted columns, goes through the pages of the map, follows
// moved rows, turns the fields into cells and finally compares the row count. Cells come out in
// the order of wanted.columns, which the parent relies on when it decodes them.
Table Reader::read(std::uint32_t definitionPage, const TableWanted& wanted)
{
    const Definition def = definition(definitionPage, wanted.name);

    // For each wanted column, its place in def.columns. A missing column or an unsuitable type
    // stops the reading here, before any row is touched.
    std::vector<std::size_t> columnOf;
    for (const ColumnWanted& c : wanted.columns) {
        const auto found = std::find_if(def.columns.begin(), def.columns.end(), [&](const Column& col) {
            return col.name.compare(c.name, Qt::CaseInsensitive) == 0;
        });
        if (found == def.columns.end())
            throw Failure(QStringLiteral("table %1 has no column %2").arg(wanted.name, c.name).toStdString());
        if (!accepts(c.kind, found->type))
            throw Failure(QStringLiteral("column %1 of table %2 holds %3 values, which cannot be imported")
                              .arg(found->name, wanted.name, typeName(found->type))
                              .toStdString());
        columnOf.push_back(std::size_t(found - def.columns.begin()));
    }

    Table out;
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (std::find(columnOf.begin(), columnOf.end(), i) == columnOf.end())
            out.otherColumns.push_back(def.columns[i].name);
    std::set<std::pair<std::uint32_t, unsigned>> seen; // a moved row is reached from two places
    for (const std::uint32_t pg : usedPages(def, wanted.name)) {
        page(pg);
        // Bytes 4 to 7 of a data page name the definition page of the table that owns it.
        if (m_buf[0] != 0x01 || le32(m_buf + 4) != def.page) continue; // not one of its data pages
        // The loop takes the row count and the flags from this copy, because following a moved row
        // or reading a long text puts another page into m_buf.
        const Bytes here(m_buf, m_buf + PageSize);
        const unsigned count = le16(here.data() + RowCountAt);
        if (RowCountAt + 2 + 2 * count > PageSize) damaged(QStringLiteral("page %1 has a broken row list").arg(pg));
        for (unsigned r = 0; r < count; ++r) {
            const std::uint16_t raw = std::uint16_t(le16(here.data() + RowCountAt + 2 + 2 * r));
            // Tested only for rows met in the scan. The target of a moved row is marked deleted as
            // well, so the same test after the jump would lose it.
            if (raw & DeletedRow) continue;
            // A row that grew may have moved to another page, leaving a pointer (row number, then
            // page) behind; its new place is marked deleted, so the scan meets it only this way.
            std::uint32_t targetPg = pg;
            unsigned targetRow = r;
            // Loaded anew for each row, as the row before may have left another page in the
            // buffer.
            page(pg);
            std::uint16_t flags = 0;
            auto [start, end] = rowBounds(pg, r, &flags);
            // A moved row may point to one that has moved again. Sixteen jumps are allowed, so
            // pointers that form a circle end as an error; fewer than 4 bytes cannot hold a
            // pointer.
            for (int hops = 0; flags & MovedRow;) {
                if (++hops > 16 || end - start < 4)
                    damaged(QStringLiteral("a moved row of table %1 cannot be followed").arg(wanted.name));
                const std::uint32_t pointer = le32(m_buf + start);
                targetPg = pointer >> 8;
                targetRow = pointer & 0xff;
                page(targetPg);
                if (m_buf[0] != 0x01 || le32(m_buf + 4) != def.page)
                    damaged(QStringLiteral("a moved row of table %1 points to the wrong place").arg(wanted.name));
                std::tie(start, end) = rowBounds(targetPg, targetRow, &flags);
            }
            // Keyed by where the row finally lies, so a row reached twice is stored and counted
            // once.
            if (!seen.insert({targetPg, targetRow}).second) continue;
            const std::vector<Field> fields = crack(def, start, end);
            std::vector<Cell> cells;
            // Long texts still to be fetched: the cell's place in the row and a copy of the memo's
            // head.
            std::vector<std::pair<std::size_t, Bytes>> memos;
            for (std::size_t k = 0; k < columnOf.size(); ++k) {
                const Field& f = fields[columnOf[k]];
                Cell cell;
                if (!f.null) {
                    const Bytes bytes(m_buf + f.start, m_buf + f.end);
                    const int t = def.columns[columnOf[k]].type;
                    // Whole numbers and Currency must have exactly their size, since the decoding
                    // below reads that many bytes unchecked. 0 stands for text, which may have any
                    // length.
                    const std::size_t need = t == Byte ? 1 : t == Int ? 2 : t == LongInt ? 4 : t == Money ? 8 : 0;
                    if (need && bytes.size() != need)
                        damaged(QStringLiteral("a value in table %1 has the wrong size").arg(wanted.name));
                    switch (t) {
                    case Byte: cell.number = bytes[0]; break;
                    // The conversion to a signed type restores negative values: FF FF is 65535 as
                    // read and -1 as stored here.
                    case Int: cell.number = std::int16_t(le16(bytes.data())); break;
                    case LongInt: cell.number = std::int32_t(le32(bytes.data())); break;
                    case Money: cell.number = le64(bytes.data()); break;
                    case TextType: cell.text = decodeText(bytes); break;
                    case Memo:
                        if (!bytes.empty()) memos.emplace_back(k, bytes);
                        break; // empty: ""
                    }
                    cell.kind = t == TextType || t == Memo ? Kind::Text : t == Money ? Kind::Money : Kind::Integer;
                    // Money cells count ten-thousandths, the way Currency values are stored, so a
                    // whole 12 from an Integer column becomes 120000. Without this the two column
                    // types would give different amounts for the same number.
                    if (wanted.columns[k].kind == Kind::Money && cell.kind == Kind::Integer) {
                        cell.kind = Kind::Money;
                        cell.number *= 10000;
                    }
                }
                cells.push_back(std::move(cell));
            }
            // Long texts live on other pages: read them only once this row's bytes are copied.
            for (auto& [k, head] : memos) cells[k].text = decodeText(memo(head));
            out.rows.push_back(std::move(cells));
        }
    }
    // The one place where lost rows are noticed: a page map cut short or a page skipped above
    // raises no error itself. It guards the list of tables as well, since the constructor reads
    // that list through this method.
    if (out.rows.size() != def.rows)
        damaged(QStringLiteral("table %1 should hold %2 rows, but %3 can be read (if Access opens the file, "
                               "its Compact and Repair may mend it)")
                    .arg(wanted.name)
                    .arg(def.rows)
                    .arg(out.rows.size()));
    return out;
}

// The child sends its result through a pipe in this form; the parent trusts nothing it cannot check.
class Encoder {
public:
    void u8(std::uint8_t v) { m_out.push_back(char(v)); }
    // Eight bytes, lowest first, matching Decoder::u64; negative numbers come through unchanged as
    // their unsigned bit pattern.
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) m_out.push_back(char(v >> (8 * i)));
    }
    void text(const std::string& s)
    {
        u64(s.size());
        m_out += s;
    }
    // A kind byte, then only what that kind needs: a Null takes 1 byte, an Integer 9, and the text
    // "Ab" 1 + 8 + 4 = 13, the length being given in characters, not bytes.
    void cell(const Cell& c)
    {
        u8(std::uint8_t(c.kind));
        if (c.kind == Kind::Integer || c.kind == Kind::Money) u64(std::uint64_t(c.number));
        if (c.kind == Kind::Text) {
            u64(c.text.size());
            for (char16_t ch : c.text) {
                m_out.push_back(char(ch & 0xff));
                m_out.push_back(char(ch >> 8));
            }
        }
    }
    const std::string& bytes() const { return m_out; }

private:
    std::string m_out;
};

// Reads back what Encoder wrote, in the same order, and throws std::runtime_error when the input
// ends too early. It holds a reference, so the string has to outlive the decoder.
class Decoder {
public:
    explicit Decoder(const std::string& in) : m_in(in) {}
    std::uint8_t u8()
    {
        need(1);
        return std::uint8_t(m_in[m_pos++]);
    }
    std::uint64_t u64()
    {
        need(8);
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | std::uint8_t(m_in[m_pos + std::size_t(i)]);
        m_pos += 8;
        return v;
    }
    std::string text()
    {
        const std::uint64_t n = u64();
        need(n);
        std::string s = m_in.substr(m_pos, n);
        m_pos += n;
        return s;
    }
    Cell cell()
    {
        Cell c;
        const std::uint8_t k = u8();
        // Takes Text for the highest value of Kind; an enumerator placed after it would be refused
        // here and in serveChildRequest.
        if (k > std::uint8_t(Kind::Text)) throw std::runtime_error("bad cell");
        c.kind = Kind(k);
        if (c.kind == Kind::Integer || c.kind == Kind::Money) c.number = std::int64_t(u64());
        if (c.kind == Kind::Text) {
            const std::uint64_t n = u64();
            // Dividing what is left, rather than doubling n, keeps a huge count from wrapping
            // round, and the resize below never asks for more characters than the input can hold.
            if (n > (m_in.size() - m_pos) / 2) throw std::runtime_error("short");
            c.text.resize(n);
            for (std::uint64_t i = 0; i < n; ++i)
                c.text[i] = char16_t(std::uint8_t(m_in[m_pos + 2 * i]) | std::uint8_t(m_in[m_pos + 2 * i + 1]) << 8);
            m_pos += 2 * n;
        }
        return c;
    }
    bool atEnd() const { return m_pos == m_in.size(); }

private:
    void need(std::uint64_t n) const
    {
        // Written as a subtraction so that a large n cannot overflow; m_pos never passes the end,
        // so the difference is never negative.
        if (n > m_in.size() - m_pos) throw std::runtime_error("short");
    }
    const std::string& m_in;
    std::size_t m_pos = 0;
};

// Builds the whole answer: a 0 byte and the tables, or a 1 byte and a message. A failure is thus a
// normal answer that the parent can show, while a broken process gives none. Rows carry no column
// count, because the parent knows it from wanted.
std::string readInChild(const QString& path, const std::vector<TableWanted>& wanted)
{
    Encoder e;
    try {
        Reader reader(path);
        std::vector<Table> tables;
        tables.reserve(wanted.size());
        // All tables are read before the first byte is encoded, and a failure is written by an
        // Encoder of its own, so half a result is never sent.
        for (const TableWanted& w : wanted) tables.push_back(reader.read(w));
        e.u8(0);
        for (const Table& t : tables) {
            e.u64(t.otherColumns.size());
            for (const QString& c : t.otherColumns) e.text(c.toStdString());
            e.u64(t.rows.size());
            for (const auto& row : t.rows)
                for (const Cell& c : row) e.cell(c);
        }
    } catch (const std::exception& ex) {
        Encoder failure;
        failure.u8(1);
        failure.text(ex.what());
        return failure.bytes();
    }
    return e.bytes();
}

#ifdef _WIN32
// What the parent asks the child: the file and the tables, in the encoding of the answer.
std::string request(const QString& path, const std::vector<TableWanted>& wanted)
{
    // serveChildRequest takes these values apart in the same order.
    Encoder e;
    e.text(path.toStdString());
    e.u64(wanted.size());
    for (const TableWanted& w : wanted) {
        e.text(w.name.toStdString());
        e.u64(w.columns.size());
        for (const ColumnWanted& c : w.columns) {
            e.text(c.name.toStdString());
            e.u8(std::uint8_t(c.kind));
        }
    }
    return e.bytes();
}

[[noreturn]] void windowsFailure(const QString& prefix, const char* what)
{
    // Fetched first, before building the message can make other system calls that replace it.
    const DWORD error = GetLastError();
    throw db::Error(prefix + QStringLiteral("cannot start reading: %1 (error %2)").arg(QLatin1String(what)).arg(error));
}

// Windows has no fork: the tool beside this program reads in a process of its own, bounded in
// time as the POSIX child is bounded in CPU time.
std::string readInTool(const QString& path, const std::vector<TableWanted>& wanted, qint64 size, const QString& prefix)
{
    wchar_t self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    // A result as large as the buffer means that the path was cut off.
    if (n == 0 || n >= std::size(self)) windowsFailure(prefix, "own path");
    const QString tool =
        QFileInfo(QString::fromWCharArray(self, int(n))).absolutePath() + QStringLiteral("/vantorel-db.exe");
    if (!QFileInfo(tool).isFile())
        throw db::Error(prefix + QStringLiteral("the reader \"%1\" is missing").arg(QDir::toNativeSeparators(tool)));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 1 << 16)) windowsFailure(prefix, "pipe");
    if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        windowsFailure(prefix, "pipe");
    }
    // The child must inherit only its own ends. If it also held the writing end of its input, it
    // would never see that input finish, and both processes would wait.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = null;
    // The quotes keep a folder name with spaces together. CreateProcessW may write into the
    // command line, hence a string of our own and not a constant.
    std::wstring commandLine = L"\"" + QDir::toNativeSeparators(tool).toStdWString() + L"\" "
                               + QString::fromLatin1(childCommand).toStdWString();
    PROCESS_INFORMATION pi{};
    // A process can fail to start for a passing reason (a loaded machine, Wine's loader failing to
    // reserve its address range); a second try costs little, and the file is only read.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        // The second attempt waits 250 ms and the third 500 ms.
        if (attempt > 0) Sleep(DWORD(250 * attempt));
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &si, &pi);
    }
    // Saved at once, because the CloseHandle calls below may change the last error; it is put back
    // before windowsFailure reads it.
    const DWORD startError = started ? 0 : GetLastError();
    // With our copies of the child's ends closed, the output pipe breaks when the child exits,
    // which is how the loop below notices the end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        SetLastError(startError);
        windowsFailure(prefix, "process");
    }
    CloseHandle(pi.hThread);

    const std::string ask = request(path, wanted);
    DWORD written = 0;
    const bool sent = WriteFile(inWrite, ask.data(), DWORD(ask.size()), &written, nullptr) && written == ask.size();
    // Closing the pipe marks the end of the request. The child reads up to that point before it
    // answers, so the request can be sent whole without reading anything meanwhile.
    CloseHandle(inWrite);

    using Clock = std::chrono::steady_clock;
    // One minute plus a second for each full megabyte: a file of 200 MB gets 260 seconds. This is
    // elapsed time, so waiting counts too.
    const auto deadline = Clock::now() + std::chrono::seconds(60 + size / (1 << 20));
    std::string data;
    bool late = false;
    char buf[65536];
    // ReadFile would block on a silent child and miss the deadline, so the pipe is first asked
    // what it holds. When it is empty, the wait of up to 20 ms for the process sets the pace.
    // After the exit is seen the pipe is checked again, for bytes written just before it.
    for (bool exited = false;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) break; // the child closed it
        if (available > 0) {
            DWORD got = 0;
            if (!ReadFile(outRead, buf, DWORD(std::min<std::size_t>(available, sizeof buf)), &got, nullptr) || got == 0)
                break;
            data.append(buf, got);
            continue;
        }
        if (exited) break;
        if (Clock::now() > deadline) {
            TerminateProcess(pi.hProcess, 3);
            late = true;
            break;
        }
        exited = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0; // one more look at the pipe after
    }
    // Closed before the endless wait, so a child still writing gets an error instead of blocking
    // for good.
    CloseHandle(outRead);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    // Comes before the status test, since a child ended for lateness has status 3 and would be
    // reported as one that broke off.
    if (late) throw db::Error(prefix + QStringLiteral("reading it took too long; the file is probably damaged"));
    if (!sent || status != 0)
        throw db::Error(prefix
                        + QStringLiteral("reading it broke off (status %1); the file is probably damaged").arg(status));
    return data;
}
#else
// A pipe may take only part of the data at a time, so the loop goes on from where the last write
// stopped. An interrupted write is repeated; other failures give false, and the child then exits
// with 3.
bool writeAll(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

#endif

} // namespace

// Runs the header check in this process, the parsing in another, and turns each way of failing
// into a db::Error that starts with the file's name. The tables come back in the order of wanted,
// one for each entry.
std::vector<Table> read(const QString& path, const std::vector<TableWanted>& wanted)
{
    const QString prefix = QStringLiteral("cannot import \"%1\": ").arg(path);
    try {
        checkFile(path);
    } catch (const db::Error& e) {
        throw db::Error(prefix + e.text());
    }
    const qint64 size = QFileInfo(path).size();

#ifdef _WIN32
    const std::string data = readInTool(path, wanted, size, prefix);
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw db::Error(prefix
                        + QStringLiteral("cannot start reading: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw db::Error(prefix
                        + QStringLiteral("cannot start reading: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Nothing the child might print reaches the user; our message does.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // Outside bytes are read here: bound the time a damaged file may cost.
        const rlim_t seconds = rlim_t(60 + size / (1 << 20));
        // At the first limit the child gets SIGXCPU, which the parent reports as taking too long;
        // five seconds later the kernel kills it outright. The limit counts processor time, so a
        // slow disk does not use it up.
        const rlimit cpu{seconds, seconds + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
        // The child leaves through _exit, so it neither runs the parent's exit handlers nor
        // flushes output buffers copied by the fork.
        const bool ok = writeAll(fds[1], readInChild(path, wanted));
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    // Our copy of the writing end had to be closed before this loop; otherwise read would never
    // report the end, even after the child is gone.
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained: a child with an answer larger than the pipe's buffer
    // cannot exit until someone reads it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

    // Whatever arrived from a child that did not end properly is dropped, even if it looks
    // complete.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw db::Error(prefix
                        + (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU
                               ? QStringLiteral("reading it took too long; the file is probably damaged")
                               : QStringLiteral("reading it broke off (%1); the file is probably damaged")
                                     .arg(WIFSIGNALED(status) ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                                              : QStringLiteral("status %1").arg(WEXITSTATUS(status)))));
#endif
    try {
        Decoder d(data);
        // The child's message already says what is wrong with the file, so only the prefix is
        // added.
        if (d.u8() != 0) throw db::Error(prefix + QString::fromStdString(d.text()));
        std::vector<Table> tables(wanted.size());
        for (std::size_t t = 0; t < wanted.size(); ++t) {
            const std::uint64_t others = d.u64();
            if (others > data.size()) throw std::runtime_error("bad count");
            for (std::uint64_t i = 0; i < others; ++i)
                tables[t].otherColumns.push_back(QString::fromStdString(d.text()));
            const std::uint64_t rows = d.u64();
            // Each row takes at least one byte for every wanted column, so a count above the size
            // of the answer is wrong. Refusing it here keeps a broken number from causing an
            // enormous allocation in the resize.
            if (rows > data.size()) throw std::runtime_error("bad count");
            tables[t].rows.resize(rows);
            for (auto& row : tables[t].rows)
                for (std::size_t c = 0; c < wanted[t].columns.size(); ++c) row.push_back(d.cell());
        }
        // Bytes left over mean that the two sides disagree about the layout, so the values decoded
        // so far cannot be relied on either.
        if (!d.atEnd()) throw std::runtime_error("trailing data");
        return tables;
    } catch (const db::Error&) {
        throw;
    } catch (const std::exception&) {
        throw db::Error(prefix + QStringLiteral("the reader's answer was incomplete"));
    }
}

#ifdef _WIN32
// The child's side on Windows: reads a request from standard input up to its end and writes the
// answer to standard output. It returns 2 for a malformed request, 3 if the answer could not be
// written and otherwise 0, even when the answer is a message about a failure.
int serveChildRequest()
{
    // In text mode Windows would change line-end bytes and take 0x1A for the end of the input,
    // which would spoil the binary numbers in both directions.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string in;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) in.append(buf, n);
    QString path;
    std::vector<TableWanted> wanted;
    try {
        Decoder d(in);
        path = QString::fromStdString(d.text());
        const std::uint64_t tables = d.u64();
        // Each table takes up more than one byte of the request, so a larger count is nonsense;
        // the column count below is tested in the same way.
        if (tables > in.size()) return 2;
        for (std::uint64_t t = 0; t < tables; ++t) {
            TableWanted w;
            w.name = QString::fromStdString(d.text());
            const std::uint64_t columns = d.u64();
            if (columns > in.size()) return 2;
            for (std::uint64_t c = 0; c < columns; ++c) {
                ColumnWanted col;
                col.name = QString::fromStdString(d.text());
                const std::uint8_t kind = d.u8();
                if (kind > std::uint8_t(Kind::Text)) return 2;
                col.kind = Kind(kind);
                w.columns.push_back(col);
            }
            wanted.push_back(std::move(w));
        }
        if (!d.atEnd()) return 2;
    } catch (const std::exception&) {
        return 2;
    }
    const std::string out = readInChild(path, wanted);
    // The flush is part of the test, as a write error may show only when the buffered bytes leave
    // the process.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 3;
}
#endif

} // namespace jet
