/*
 * Imports chosen columns of chosen tables from a Jet 4.0 database, using libmdb in a forked child
 * so that a crash or endless loop there cannot take the program down. The public read() checks the
 * file header, forks, and collects the child's answer from a pipe. In the child, Reader walks the
 * data pages and turns rows into cells, and Encoder writes them as bytes; the parent's Decoder
 * reads them back in the same order. Failures inside the child travel as text and come out of
 * read() as db::Error.
 */
#include "tools/JetReader.h"

#include "kit/db/Error.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mdbtools.h>
#include <set>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tuple>
#include <utility>

namespace jet {

namespace {

constexpr qint64 PageSize = 4096; // Jet 4
constexpr std::uint16_t DeletedRow = 0x8000;
constexpr std::uint16_t MovedRow = 0x4000; // the row holds a pointer to where it now lives
// Each entry of a page's row list packs flags above a 13-bit offset: 0x4F80 is a moved row at
// offset 0x0F80, that is 3968.
constexpr std::uint16_t OffsetMask = 0x1fff;

// Raised inside the reader for anything the user has to hear about; carries UTF-8.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exception does not cross the process border: readInChild() catches it and sends its text.
[[noreturn]] void damaged(const QString& what)
{
    throw Failure(QStringLiteral("the file is damaged: %1").arg(what).toStdString());
}

// Returns 32 bits rather than 16, so that le32() can shift the upper half without losing it. The
// bytes 34 12 give 0x1234.
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
std::int64_t le64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    // The sum is built unsigned, and the cast at the end gives negative amounts their sign.
    return std::int64_t(v);
}

using Bytes = std::vector<unsigned char>;

// What the file is, checked before libmdb sees it: libmdb trusts headers it should not.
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
    // At least 0x15 bytes are needed because the version byte at 0x14 is read next.
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4))
        || (head.mid(4, 16) != QByteArray("Standard Jet DB\0", 16) && head.mid(4, 16) != QByteArray("Standard ACE DB\0", 16)))
        throw db::Error(QStringLiteral("it is not a Microsoft Jet (Access) database"));
    if (head[0x14] != 0x01)
        throw db::Error(QStringLiteral("it is an Access database of another version than Jet 4.0 "
                                       "(Access 2000–2003); only Jet 4.0 files can be imported"));
    // The smallest size accepted is 12288 bytes; 12289 fails as not being whole pages.
    if (size < 3 * PageSize || size % PageSize != 0)
        throw db::Error(QStringLiteral("the file is truncated or damaged: it has %1 bytes, but a Jet 4.0 file "
                                       "consists of at least three whole pages of 4096 bytes").arg(size));
}

// Holds one libmdb handle and works through its single page buffer, pg_buf. Each page read
// overwrites that buffer, so anything needed across a read must be copied first.
class Reader {
public:
    explicit Reader(const QString& path)
    {
        // libmdb takes a byte string, so the path is put in the encoding the file system uses.
        const QByteArray name = QFile::encodeName(path);
        m_mdb = mdb_open(name.constData(), MDB_NOFLAGS); // MDB_NOFLAGS: read-only
        if (!m_mdb) throw Failure("libmdb cannot open the file as a Jet database");
        if (m_mdb->f->jet_version != MDB_VER_JET4 || m_mdb->fmt->pg_size != PageSize)
            throw Failure("not a Jet 4.0 database");
        // Page numbers must lie below this count, and it also bounds the walks along chains of
        // pages.
        m_pages = std::uint32_t(QFileInfo(path).size() / PageSize);
        if (!mdb_read_catalog(m_mdb, MDB_TABLE)) damaged(QStringLiteral("its list of tables cannot be read"));
        // libmdb stops quietly where the list of tables breaks off; a table lost that way must
        // not pass for one the file never had. The list is itself a table, defined on page 2.
        MdbCatalogEntry objects{};
        // This entry is made by hand, because the reader needs just the name, the type and the
        // definition page to open a table.
        objects.mdb = m_mdb;
        std::strcpy(objects.object_name, "MSysObjects");
        objects.object_type = MDB_TABLE;
        objects.table_pg = 2;
        try {
            // No columns are asked for: the gain is the walk itself, which ends by comparing the
            // rows met with the count in the table's definition.
            read(&objects, TableWanted{QStringLiteral("MSysObjects"), {}});
        } catch (const Failure&) {
            damaged(QStringLiteral("its list of tables is incomplete"));
        }
    }
    ~Reader()
    {
        if (m_mdb) mdb_close(m_mdb);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Table read(const TableWanted& wanted);
    Table read(MdbCatalogEntry* entry, const TableWanted& wanted);

private:
    // Frees the table definition on every way out of read(), exceptions included.
    struct Open {
        MdbTableDef* def = nullptr;
        ~Open() { if (def) mdb_free_tabledef(def); }
    };

    const unsigned char* page(std::uint32_t pg)
    {
        // Page 0 is the file header, so a pointer to it is as wrong as one past the end.
        if (pg == 0 || pg >= m_pages || mdb_read_pg(m_mdb, pg) != PageSize)
            damaged(QStringLiteral("page %1 is missing").arg(pg));
        // The shared buffer itself, good until the next page is read.
        return m_mdb->pg_buf;
    }
    // Bounds of row `row` on the page now in pg_buf, with its flags.
    std::pair<int, int> rowBounds(std::uint32_t pg, unsigned row, std::uint16_t* flags = nullptr) const
    {
        const unsigned char* buf = m_mdb->pg_buf;
        const int rco = m_mdb->fmt->row_count_offset;
        const unsigned count = le16(buf + rco);
        // The row list must fit on the page before its entries can be read.
        if (row >= count || rco + 2 + 2 * count > PageSize)
            damaged(QStringLiteral("row %1 of page %2 does not exist").arg(row).arg(pg));
        const std::uint16_t raw = std::uint16_t(le16(buf + rco + 2 + 2 * row));
        if (flags) *flags = raw & ~OffsetMask;
        const int start = raw & OffsetMask;
        // Rows fill the page from its end downwards, so a row ends where the one before it starts.
        // With offsets 4000 and 3900, row 0 spans 4000 to 4096 and row 1 spans 3900 to 4000.
        const int end = row == 0 ? int(PageSize) : int(le16(buf + rco + 2 * row) & OffsetMask);
        // A row may not reach into the header or the row list; an empty row, with start equal to
        // end, is allowed.
        if (start < rco + 2 + 2 * int(count) || end > PageSize || start > end)
            damaged(QStringLiteral("row %1 of page %2 lies outside the page").arg(row).arg(pg));
        return {start, end};
    }
    Bytes longValueRow(std::uint32_t pointer)
    {
        // The low byte is the row and the rest the page: 0x00012A03 means row 3 of page 0x12A, or
        // 298.
        const std::uint32_t pg = pointer >> 8;
        const unsigned char* buf = page(pg);
        if (buf[0] != 0x01 || std::memcmp(buf + 4, "LVAL", 4) != 0)
            damaged(QStringLiteral("page %1 should hold long text but does not").arg(pg));
        const auto [start, end] = rowBounds(pg, pointer & 0xff);
        // Returned as a copy, because the next link of a chain will overwrite the page buffer.
        return Bytes(buf + start, buf + end);
    }
    Bytes memo(const Bytes& field);
    void readRow(const TableWanted& wanted, MdbTableDef* def, const std::vector<int>& columnOf, Table& out);

    MdbHandle* m_mdb = nullptr;
    std::uint32_t m_pages = 0;
};

// A memo's 12-byte head: length and where the text lives (inline, one long-value row, or a chain).
Bytes Reader::memo(const Bytes& field)
{
    if (field.size() < 12) damaged(QStringLiteral("a long text has a broken header"));
    const std::uint32_t word = le32(field.data());
    // The top two bits of the word say where the text lives, and the low 30 bits give its length
    // in bytes.
    const std::uint32_t length = word & 0x3fffffff;
    if (word & 0x80000000) {
        // The subtraction cannot wrap, as the field is known to have at least 12 bytes. Bytes
        // beyond the stated length are ignored.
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
    while (out.size() < length) {
        // A sound chain cannot have more links than the file has pages, so a loop ends here. The
        // count is needed because a row of just four bytes adds no text and would otherwise let
        // the loop run on.
        if (pointer == 0 || ++hops > m_pages) damaged(QStringLiteral("a long text's chain of pages is broken"));
        const Bytes row = longValueRow(pointer);
        if (row.size() < 4) damaged(QStringLiteral("a long text's chain of pages is broken"));
        // Each row of a chain begins with the pointer to the next one, followed by its share of
        // the text. The pointer in the last row is not used, since the loop stops at the full
        // length.
        pointer = le32(row.data());
        out.insert(out.end(), row.begin() + 4, row.end());
    }
    // Unlike the single row, a chain must add up exactly. A length of 5000 is met by rows carrying
    // 3000 and 2000 bytes after their pointers.
    if (out.size() != length) damaged(QStringLiteral("a long text is longer than its header says"));
    return out;
}

// Jet 4 text: UTF-16LE, or after FF FE the "compressed" form in which a zero byte switches between
// one byte per character (high byte zero) and two.
std::u16string decodeText(const Bytes& b)
{
    std::u16string out;
    if (b.size() >= 2 && b[0] == 0xff && b[1] == 0xfe) {
        bool compressed = true;
        for (std::size_t i = 2; i < b.size();) {
            // The bytes FF FE 41 42 00 14 04 give "AB", then the zero switches to two bytes and 14
            // 04 becomes U+0414. The zero itself produces no character in either mode.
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
    // Without the marker the bytes are plain pairs, so an odd length means a cut character.
    if (b.size() % 2) damaged(QStringLiteral("a text ends in the middle of a character"));
    for (std::size_t i = 0; i < b.size(); i += 2) out.push_back(char16_t(b[i] | b[i + 1] << 8));
    return out;
}

// Used for the message about a column whose type cannot be imported.
QString typeName(int t)
{
    switch (t) {
    case MDB_BOOL: return QStringLiteral("Yes/No");
    case MDB_BYTE: return QStringLiteral("Byte");
    case MDB_INT: return QStringLiteral("Integer");
    case MDB_LONGINT: return QStringLiteral("Long Integer");
    case MDB_MONEY: return QStringLiteral("Currency");
    case MDB_FLOAT: return QStringLiteral("Single");
    case MDB_DOUBLE: return QStringLiteral("Double");
    case MDB_DATETIME: return QStringLiteral("Date/Time");
    case MDB_TEXT: return QStringLiteral("Text");
    case MDB_MEMO: return QStringLiteral("Memo");
    case MDB_OLE: return QStringLiteral("OLE Object");
    case MDB_NUMERIC: return QStringLiteral("Decimal");
    default: return QStringLiteral("type %1").arg(t);
    }
}

// Whole numbers are let through for Money because Reader::read() scales them. A type added here
// also needs a case in the switch there that fills the cell.
bool accepts(Kind kind, int t)
{
    const bool whole = t == MDB_BYTE || t == MDB_INT || t == MDB_LONGINT;
    switch (kind) {
    case Kind::Integer: return whole;
    case Kind::Money: return whole || t == MDB_MONEY;
    case Kind::Text: return t == MDB_TEXT || t == MDB_MEMO;
    case Kind::Null: return false;
    }
    return false;
}

Table Reader::read(const TableWanted& wanted)
{
    MdbCatalogEntry* entry = nullptr;
    for (unsigned i = 0; i < m_mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
        // Names are compared without regard to case, and the first match wins.
        if (e->object_type == MDB_TABLE
            && QString::fromUtf8(e->object_name).compare(wanted.name, Qt::CaseInsensitive) == 0) {
            entry = e;
            break;
        }
    }
    if (!entry) throw Failure(QStringLiteral("it has no table %1").arg(wanted.name).toStdString());
    return read(entry, wanted);
}

Table Reader::read(MdbCatalogEntry* entry, const TableWanted& wanted)
{
    Open open;
    // Stored in the guard before the check, so it is freed even when the columns cannot be read.
    open.def = mdb_read_table(entry);
    if (!open.def || !mdb_read_columns(open.def))
        damaged(QStringLiteral("the definition of table %1 cannot be read").arg(wanted.name));
    MdbTableDef* def = open.def;

    // For each wanted column, its index in the table's definition; cells are later produced in the
    // caller's order, not the file's.
    std::vector<int> columnOf;
    for (const ColumnWanted& c : wanted.columns) {
        int found = -1;
        for (unsigned i = 0; i < def->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
            if (QString::fromUtf8(col->name).compare(c.name, Qt::CaseInsensitive) == 0) {
                found = int(i);
                // The type is checked before rows are read, so a wrong column fails even in an
                // empty table.
                if (!accepts(c.kind, col->col_type))
                    throw Failure(QStringLiteral("column %1 of table %2 holds %3 values, which cannot be imported")
                                      .arg(QString::fromUtf8(col->name), wanted.name, typeName(col->col_type))
                                      .toStdString());
                break;
            }
        }
        if (found < 0)
            throw Failure(QStringLiteral("table %1 has no column %2").arg(wanted.name, c.name).toStdString());
        columnOf.push_back(found);
    }

    // Columns nobody asked for are reported by name, and their values are not read.
    Table out;
    for (unsigned i = 0; i < def->num_cols; ++i)
        if (std::find(columnOf.begin(), columnOf.end(), int(i)) == columnOf.end())
            out.otherColumns.push_back(QString::fromUtf8(static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i))->name));
    mdb_rewind_table(def);
    std::set<std::pair<std::uint32_t, unsigned>> seen; // a moved row is reached from two places
    std::uint32_t visited = 0;
    while (mdb_read_next_dpg(def)) {
        // Each page can be met once at most, so more visits than pages means the walk is going
        // round.
        if (++visited > m_pages) damaged(QStringLiteral("the pages of table %1 form a loop").arg(wanted.name));
        const std::uint32_t pg = def->cur_phys_pg;
        // Moved rows and long texts load other pages into pg_buf, so the row list is scanned from
        // this copy.
        const Bytes here(m_mdb->pg_buf, m_mdb->pg_buf + PageSize);
        const int rco = m_mdb->fmt->row_count_offset;
        const unsigned count = le16(here.data() + rco);
        if (rco + 2 + 2 * count > PageSize) damaged(QStringLiteral("page %1 has a broken row list").arg(pg));
        for (unsigned r = 0; r < count; ++r) {
            const std::uint16_t raw = std::uint16_t(le16(here.data() + rco + 2 + 2 * r));
            // Tested on the scanned entry alone. A row reached through a pointer must not be
            // tested, as its new place carries the same flag.
            if (raw & DeletedRow) continue;
            // A row that grew may have moved to another page, leaving a pointer (row number, then
            // page) behind; its new place is marked deleted, so the scan meets it only this way.
            std::uint32_t targetPg = pg;
            unsigned targetRow = r;
            // The row before may have left another page in the buffer, and the row is unpacked
            // from there.
            page(pg);
            std::uint16_t flags = 0;
            auto [start, end] = rowBounds(pg, r, &flags);
            for (int hops = 0; flags & MovedRow;) {
                // The pointer takes four bytes, and sixteen hops are the limit, so that pointers
                // leading back to each other end in an error.
                if (++hops > 16 || end - start < 4)
                    damaged(QStringLiteral("a moved row of table %1 cannot be followed").arg(wanted.name));
                const std::uint32_t pointer = le32(m_mdb->pg_buf + start);
                targetPg = pointer >> 8;
                targetRow = pointer & 0xff;
                page(targetPg);
                // The target must be a data page that names this table's definition page as its
                // owner; otherwise rows of another table could be read as ours.
                if (m_mdb->pg_buf[0] != 0x01 || le32(m_mdb->pg_buf + 4) != entry->table_pg)
                    damaged(QStringLiteral("a moved row of table %1 points to the wrong place").arg(wanted.name));
                // The flags are replaced along with the bounds, so the loop goes on while the new
                // place is itself a pointer.
                std::tie(start, end) = rowBounds(targetPg, targetRow, &flags);
            }
            // A place already taken is skipped, which keeps the row from appearing twice and from
            // upsetting the final count.
            if (!seen.insert({targetPg, targetRow}).second) continue;
            std::vector<MdbField> fields(def->num_cols);
            // Splits the row now in pg_buf into fields, whose values are expected to point into
            // that same buffer.
            if (mdb_crack_row(def, start, std::size_t(end - start), fields.data()) < 0)
                damaged(QStringLiteral("a row of table %1 cannot be read").arg(wanted.name));
            std::vector<Cell> cells;
            std::vector<std::pair<std::size_t, Bytes>> memos;
            for (std::size_t k = 0; k < columnOf.size(); ++k) {
                const MdbField& f = fields[std::size_t(columnOf[k])];
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, columnOf[k]));
                Cell cell;
                const auto* v = static_cast<const unsigned char*>(f.value);
                // For a null the cell stays as it was constructed.
                if (!f.is_null) {
                    // The field's position comes from the file, so it is held to the row's bounds
                    // before its bytes are copied.
                    if (!v || f.siz < 0 || v < m_mdb->pg_buf + start || v + f.siz > m_mdb->pg_buf + end)
                        damaged(QStringLiteral("a value in table %1 lies outside its row").arg(wanted.name));
                    const Bytes bytes(v, v + f.siz);
                    const int t = col->col_type;
                    // Zero stands for the text types, whose length varies; the numeric types must
                    // match exactly, since the reads below take a fixed number of bytes.
                    const std::size_t need = t == MDB_BYTE ? 1 : t == MDB_INT ? 2 : t == MDB_LONGINT ? 4 : t == MDB_MONEY ? 8 : 0;
                    if (need && bytes.size() != need)
                        damaged(QStringLiteral("a value in table %1 has the wrong size").arg(wanted.name));
                    switch (t) {
                    case MDB_BYTE: cell.number = bytes[0]; break;
                    // The cast to a signed 16-bit type restores the sign: FF FF becomes -1, not
                    // 65535.
                    case MDB_INT: cell.number = std::int16_t(le16(bytes.data())); break;
                    case MDB_LONGINT: cell.number = std::int32_t(le32(bytes.data())); break;
                    // Currency is stored as a whole number of ten-thousandths, so 1.5 is held as
                    // 15000.
                    case MDB_MONEY: cell.number = le64(bytes.data()); break;
                    case MDB_TEXT: cell.text = decodeText(bytes); break;
                    // Only the head is kept for now, because following it would replace the page
                    // that the remaining fields point into.
                    case MDB_MEMO: if (!bytes.empty()) memos.emplace_back(k, bytes); break; // empty: ""
                    }
                    cell.kind = t == MDB_TEXT || t == MDB_MEMO ? Kind::Text : t == MDB_MONEY ? Kind::Money : Kind::Integer;
                    // A whole number in a Money column is brought to ten-thousandths: 12 becomes
                    // 120000. It cannot overflow, as the source has at most 32 bits.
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
    // Catches rows lost where the walk stopped early without an error. The constructor depends on
    // this check to notice a broken list of tables.
    if (out.rows.size() != def->num_rows)
        damaged(QStringLiteral("table %1 should hold %2 rows, but %3 can be read (if Access opens the file, "
                               "its Compact and Repair may mend it)")
                    .arg(wanted.name).arg(def->num_rows).arg(out.rows.size()));
    return out;
}

// The child sends its result through a pipe in this form; the parent trusts nothing it cannot check.
class Encoder {
public:
    void u8(std::uint8_t v) { m_out.push_back(char(v)); }
    // Lowest byte first, whatever the machine's own order; Decoder::u64() reads it the same way.
    void u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) m_out.push_back(char(v >> (8 * i))); }
    void text(const std::string& s) { u64(s.size()); m_out += s; }
    // A kind byte, then eight bytes for a number, or a count and that many characters for text; a
    // null is the kind byte alone. Decoder::cell() mirrors this, so the two must change together.
    void cell(const Cell& c)
    {
        u8(std::uint8_t(c.kind));
        if (c.kind == Kind::Integer || c.kind == Kind::Money) u64(std::uint64_t(c.number));
        if (c.kind == Kind::Text) {
            // The count is in UTF-16 units, each written as two bytes, so "AB" is announced as 2
            // and takes 4.
            u64(c.text.size());
            for (char16_t ch : c.text) { m_out.push_back(char(ch & 0xff)); m_out.push_back(char(ch >> 8)); }
        }
    }
    const std::string& bytes() const { return m_out; }
private:
    std::string m_out;
};

// Reads the child's answer front to back, and throws when it is too short or holds an unknown
// kind. It keeps a reference, so the string must outlive it.
class Decoder {
public:
    explicit Decoder(const std::string& in) : m_in(in) {}
    std::uint8_t u8() { need(1); return std::uint8_t(m_in[m_pos++]); }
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
        // The length is checked before substr(), which would otherwise return a shorter string
        // without complaint.
        need(n);
        std::string s = m_in.substr(m_pos, n);
        m_pos += n;
        return s;
    }
    Cell cell()
    {
        Cell c;
        const std::uint8_t k = u8();
        // The byte is compared before the cast, so values above Text do not become a Kind.
        if (k > std::uint8_t(Kind::Text)) throw std::runtime_error("bad cell");
        c.kind = Kind(k);
        if (c.kind == Kind::Integer || c.kind == Kind::Money) c.number = std::int64_t(u64());
        if (c.kind == Kind::Text) {
            const std::uint64_t n = u64();
            // The remainder is halved instead of doubling n, because 2 * n could overflow for a
            // huge count and pass the test.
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
    // m_pos moves only after a check, so it stays within the size and the subtraction cannot wrap.
    void need(std::uint64_t n) const { if (n > m_in.size() - m_pos) throw std::runtime_error("short"); }
    const std::string& m_in;
    std::size_t m_pos = 0;
};

// Turns both outcomes into bytes: 0 followed by the tables, or 1 followed by a message.
std::string readInChild(const QString& path, const std::vector<TableWanted>& wanted)
{
    Encoder e;
    try {
        Reader reader(path);
        std::vector<Table> tables;
        tables.reserve(wanted.size());
        // All tables are read before the first byte is encoded, so a failure in a later table does
        // not follow half an answer.
        for (const TableWanted& w : wanted) tables.push_back(reader.read(w));
        e.u8(0);
        for (const Table& t : tables) {
            e.u64(t.otherColumns.size());
            for (const QString& c : t.otherColumns) e.text(c.toStdString());
            // The number of cells in a row is not sent; the parent knows it from the columns it
            // asked for.
            e.u64(t.rows.size());
            for (const auto& row : t.rows)
                for (const Cell& c : row) e.cell(c);
        }
    } catch (const std::exception& ex) {
        // A fresh encoder, so nothing encoded before the failure gets into the message.
        Encoder failure;
        failure.u8(1);
        failure.text(ex.what());
        return failure.bytes();
    }
    return e.bytes();
}

bool writeAll(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        // write() may take just part of a large answer, so the loop carries on from what was
        // accepted.
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

// Runs in the calling process and blocks until the child has ended. The tables come back in the
// order of `wanted`, and failures it detects are thrown as db::Error with the path in front.
std::vector<Table> read(const QString& path, const std::vector<TableWanted>& wanted)
{
    const QString prefix = QStringLiteral("cannot import \"%1\": ").arg(path);
    try {
        // Checked before the fork, so a missing or foreign file is reported without starting a
        // child.
        checkFile(path);
    } catch (const db::Error& e) {
        throw db::Error(prefix + e.text());
    }
    const qint64 size = QFileInfo(path).size();

    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started by exec; the forked child still has both
    // ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw db::Error(prefix + QStringLiteral("cannot start reading: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw db::Error(prefix + QStringLiteral("cannot start reading: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // libmdb prints its own warnings on damaged files; the user gets ours instead.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) { ::dup2(null, 1); ::dup2(null, 2); }
        // A damaged page chain can make libmdb loop: bound the time it may spend.
        const rlim_t seconds = rlim_t(60 + size / (1 << 20));
        // A file of 100 MiB gets 160 seconds of processor time. At that soft limit SIGXCPU
        // arrives, which the parent reports as taking too long; the hard limit follows 5 seconds
        // later.
        const rlimit cpu{seconds, seconds + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
        // The child leaves through _exit(), so it does not run the exit handlers and static
        // destructors it inherited from the parent. Status 3 tells that the answer could not be
        // written.
        const bool ok = writeAll(fds[1], readInChild(path, wanted));
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    std::string data;
    char buf[65536];
    // The pipe is emptied before waitpid(): a child with more to say than the pipe holds would
    // block in write() while the parent waited for it to end. The loop ends when the child's end
    // closes.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // A signal can interrupt the wait; trying again collects the child, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

    // Looked at before the data, because a child that was stopped may have sent part of an answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw db::Error(prefix + (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU
                                      ? QStringLiteral("reading it took too long; the file is probably damaged")
                                      : QStringLiteral("reading it broke off (%1); the file is probably damaged")
                                            .arg(WIFSIGNALED(status) ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                                                     : QStringLiteral("status %1").arg(WEXITSTATUS(status)))));
    try {
        Decoder d(data);
        // Any first byte but 0 announces a message, which is passed on to the user behind the
        // prefix.
        if (d.u8() != 0) throw db::Error(prefix + QString::fromStdString(d.text()));
        std::vector<Table> tables(wanted.size());
        for (std::size_t t = 0; t < wanted.size(); ++t) {
            const std::uint64_t others = d.u64();
            // Each name takes at least its eight length bytes, so a count above the size of the
            // whole answer cannot be right.
            if (others > data.size()) throw std::runtime_error("bad count");
            for (std::uint64_t i = 0; i < others; ++i) tables[t].otherColumns.push_back(QString::fromStdString(d.text()));
            const std::uint64_t rows = d.u64();
            // Tested before resize(), so that an absurd count does not turn into an enormous
            // allocation.
            if (rows > data.size()) throw std::runtime_error("bad count");
            tables[t].rows.resize(rows);
            for (auto& row : tables[t].rows)
                for (std::size_t c = 0; c < wanted[t].columns.size(); ++c) row.push_back(d.cell());
        }
        // Bytes left over mean that the two sides disagree about the layout, so the tables are not
        // returned.
        if (!d.atEnd()) throw std::runtime_error("trailing data");
        return tables;
    } catch (const db::Error&) {
        // The child's own message must get past the handler below, which would replace it with a
        // general one.
        throw;
    } catch (const std::exception&) {
        throw db::Error(prefix + QStringLiteral("the reader's answer was incomplete"));
    }
}

} // namespace jet
