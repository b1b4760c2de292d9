/*
 * Writes and reads separated tables as UTF-8 bytes. For writing, the append functions add one
 * escaped field at a time to the caller's string. For reading, decode turns the file's bytes into
 * UTF-8, detectSeparator judges the first line, and Reader cuts the text into records. A record's
 * fields are views into the decoded text or into the reader's scratch buffer, so the text must
 * outlive the reader, and a record must be used before the next call of next.
 */
#include "data/exchange/Csv.h"

#include "kit/Error.h"
#include "kit/db/TextOrder.h"

#include <array>
#include <charconv>

namespace csv {

bool needsFormulaGuard(std::string_view s)
{
    if (s.empty()) return false;
    switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    // A text that really begins with an apostrophe gets a second one: 'x is written as ''x, and
    // reading strips one to give 'x back.
    case '\'': return true;
    default: return false;
    }
}

// The guard goes inside the quotes. With ';' as separator, =1;2 becomes "'=1;2" and a"b becomes
// "a""b".
void appendText(std::string& out, std::string_view s, char separator)
{
    const bool guard = needsFormulaGuard(s);
    bool quote = s.empty(); // "" tells an empty text from NULL
    for (const char c : s) {
        if (c == separator || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        if (guard) out += '\'';
        out += s;
        return;
    }
    out += '"';
    if (guard) out += '\'';
    std::size_t from = 0;
    // Copies up to and including each inner quote, then adds a second one, so long runs without
    // quotes are appended in one piece.
    for (std::size_t q = s.find('"'); q != std::string_view::npos; q = s.find('"', q + 1)) {
        out.append(s.substr(from, q + 1 - from));
        out += '"';
        from = q + 1;
    }
    out.append(s.substr(from));
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value)
{
    // The longest 64-bit value needs 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// 12500 units give 1 and a remainder of 2500, whose digits 2, 5, 0, 0 lose their trailing zeros:
// 1.25. The sign is written separately because -5000 units have a whole part of 0, which would
// otherwise lose it.
void appendMoney(std::string& out, std::int64_t units, char decimal, char separator)
{
    const bool negative = units < 0;
    // Subtracting in unsigned arithmetic is defined even for the smallest 64-bit value, whose
    // negation does not fit a signed one.
    const auto mag = negative ? 0ull - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    char buf[32];
    char* p = buf;
    // A decimal comma in a comma-separated table would split the number in two, so the field is
    // quoted.
    if (decimal == separator) *p++ = '"';
    if (negative) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, mag / 10000).ptr;
    unsigned frac = unsigned(mag % 10000);
    if (frac != 0) {
        *p++ = decimal;
        char digits[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                          char('0' + frac % 10)};
        // The remainder is not zero here, so a non-zero digit is sure to stop the trimming.
        int n = 4;
        while (digits[n - 1] == '0') --n;
        for (int i = 0; i < n; ++i) *p++ = digits[i];
    }
    if (decimal == separator) *p++ = '"';
    out.append(buf, p);
}

namespace {

// 0x80..0xFF; 0x98 is unassigned and kept as the C1 control of the same number.
constexpr std::array<char16_t, 128> cp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Turns a byte offset into a 1-based line number for messages by counting the line feeds before
// it.
int lineAt(std::string_view s, std::size_t offset)
{
    int line = 1;
    for (std::size_t i = 0; i < offset && i < s.size(); ++i)
        if (s[i] == '\n') ++line;
    return line;
}

} // namespace

std::string fromWindows1251(std::string_view bytes)
{
    std::string out;
    // Two bytes per input byte covers Cyrillic; characters that need three make the string grow by
    // itself.
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
            continue;
        }
        const char16_t u = cp1251[b - 0x80];
        // Code units below 0x800 take two bytes in UTF-8, the rest three: 0x0410 becomes D0 90.
        if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

QString encodingName(Encoding e)
{
    switch (e) {
    case Encoding::Auto: return QStringLiteral("auto");
    case Encoding::Utf8: return QStringLiteral("UTF-8");
    case Encoding::Windows1251: return QStringLiteral("Windows-1251");
    }
    return QString();
}

Decoded decode(const QByteArray& bytes, Encoding encoding)
{
    std::string_view s(bytes.constData(), std::size_t(bytes.size()));
    // Checked before the encoding is considered, so a UTF-16 mark is refused even when
    // Windows-1251 was asked for.
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF"))
        throw kit::Error(QStringLiteral("Файл записан в кодировке UTF-16. Сохраните таблицу как CSV в UTF-8 "
                                        "или в Windows-1251."));
    const bool bom = s.starts_with(Utf8Bom);
    if (bom) s.remove_prefix(Utf8Bom.size());
    Decoded d;
    // Plain ASCII passes as valid UTF-8. With a byte-order mark the text counts as UTF-8 even if
    // bad bytes follow, and the check below then reports them.
    if (encoding == Encoding::Auto)
        encoding =
            (bom || db::text::firstInvalidUtf8(s) == std::string_view::npos) ? Encoding::Utf8 : Encoding::Windows1251;
    d.encoding = encoding;
    if (encoding == Encoding::Windows1251) {
        d.utf8 = fromWindows1251(s);
        return d;
    }
    const std::size_t bad = db::text::firstInvalidUtf8(s);
    if (bad != std::string_view::npos)
        throw kit::Error(QStringLiteral("Строка %1: байты, недопустимые в UTF-8. Укажите кодировку "
                                        "Windows-1251 или сохраните таблицу в UTF-8.")
                             .arg(lineAt(s, bad)));
    d.utf8.assign(s);
    return d;
}

// May be given the whole file: counting stops at the first line break outside quotes. Comma and
// semicolon once each is a tie and gives ';', and a tab has to beat both others.
char detectSeparator(std::string_view line)
{
    int semicolons = 0, commas = 0, tabs = 0;
    bool inQuotes = false;
    for (const char c : line) {
        // A doubled quote flips the state twice and so changes nothing.
        if (c == '"') inQuotes = !inQuotes;
        else if (!inQuotes && c == ';') ++semicolons;
        else if (!inQuotes && c == ',') ++commas;
        else if (!inQuotes && c == '\t') ++tabs;
        else if (!inQuotes && (c == '\n' || c == '\r')) break;
    }
    if (tabs > semicolons && tabs > commas) return '\t';
    if (commas > semicolons) return ',';
    return ';';
}

std::string_view Record::text(std::size_t i) const
{
    // A field the record does not have reads as empty text; isNull tells the two apart.
    std::string_view s = i < fields.size() ? fields[i] : std::string_view();
    if (s.starts_with('\'')) s.remove_prefix(1);
    return s;
}

// A quoted empty field counts as content, so a line holding just "" is not blank.
bool Record::isBlank() const
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty() || quoted[i]) return false;
    return true;
}

bool Reader::next(Record& record)
{
    record.fields.clear();
    record.quoted.clear();
    if (m_pos >= m_data.size()) return false;
    record.line = m_line;
    m_scratch.clear();
    struct Unescaped {
        std::size_t field, offset, length;
    };
    // Offsets are kept instead of views, because m_scratch may move in memory while it grows; the
    // views are made once the record is complete.
    std::vector<Unescaped> unescaped;

    const char* const d = m_data.data();
    const std::size_t n = m_data.size();
    std::size_t i = m_pos;
    // Moves past a malformed record to the next line, so the caller can catch the error and go on
    // with next.
    auto skipRestOfLine = [&] {
        while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
        if (i < n && d[i] == '\r') ++i;
        if (i < n && d[i] == '\n') ++i;
        ++m_line;
        m_pos = i;
    };
    for (;;) {
        if (i < n && d[i] == '"') {
            // A quoted field may span lines, so an unclosed quote is reported where it was opened.
            const int startLine = m_line;
            ++i;
            const std::size_t start = i;
            bool escaped = false;
            std::size_t end = std::string_view::npos;
            while (i < n) {
                const char c = d[i];
                if (c == '"') {
                    if (i + 1 < n && d[i + 1] == '"') {
                        escaped = true;
                        i += 2;
                        continue;
                    }
                    end = i++;
                    break;
                }
                if (c == '\n') ++m_line;
                ++i;
            }
            if (end == std::string_view::npos) {
                // Nothing after an unclosed quote can be trusted as a record, so the position
                // moves to the end and the next call returns false.
                m_pos = n;
                throw ParseError{startLine, QStringLiteral("кавычка, открытая здесь, не закрыта до конца файла")};
            }
            if (escaped) {
                const std::size_t offset = m_scratch.size();
                for (std::size_t k = start; k < end; ++k) {
                    m_scratch += d[k];
                    // Quotes between start and end come in pairs, so the second of each pair is
                    // skipped.
                    if (d[k] == '"') ++k;
                }
                // The index is that of the empty field added on the next line, which is filled in
                // at the end.
                unescaped.push_back({record.fields.size(), offset, m_scratch.size() - offset});
                record.fields.emplace_back();
            } else {
                record.fields.emplace_back(d + start, end - start);
            }
            record.quoted.push_back(true);
            if (i < n && d[i] != m_separator && d[i] != '\n' && d[i] != '\r') {
                const int line = m_line;
                skipRestOfLine();
                throw ParseError{line, QStringLiteral("после закрывающей кавычки стоит текст, а не разделитель")};
            }
        } else {
            const std::size_t start = i;
            while (i < n && d[i] != m_separator && d[i] != '\n' && d[i] != '\r') ++i;
            record.fields.emplace_back(d + start, i - start);
            record.quoted.push_back(false);
        }
        if (i < n && d[i] == m_separator) {
            // Goes round again even at the end of the data, so "a;" gives two fields, the second
            // one empty.
            ++i;
            continue;
        }
        // End of the record: CRLF, LF, a lone CR, or the end of the data.
        if (i < n && d[i] == '\r') ++i;
        if (i < n && d[i] == '\n') ++i;
        ++m_line;
        break;
    }
    m_pos = i;
    for (const Unescaped& u : unescaped)
        record.fields[u.field] = std::string_view(m_scratch).substr(u.offset, u.length);
    return true;
}

} // namespace csv
