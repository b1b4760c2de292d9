#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Comma-separated tables as spreadsheets write and read them (RFC 4180), on UTF-8 bytes.
// An unquoted empty field is NULL, a quoted empty one ("") is an empty text.
namespace csv {

enum class Encoding { Auto, Utf8, Windows1251 };

// Writing. Every append adds one field; the caller puts the separators and line ends.
// A text that a spreadsheet would take for a formula (=, +, -, @, tab, CR, or a leading ') gets
// one leading ' so that it stays text; reading strips exactly one (see Record::text).
void appendText(std::string& out, std::string_view utf8, char separator);
void appendInteger(std::string& out, std::int64_t value);
// Money in ten-thousandths, in its shortest form with the given decimal separator.
void appendMoney(std::string& out, std::int64_t units, char decimal, char separator);
inline constexpr std::string_view LineEnd = "\r\n";
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Whether a text as written would start with the guard quote.
bool needsFormulaGuard(std::string_view utf8);

// Reading.
struct Decoded {
    std::string utf8; // without a byte-order mark
    Encoding encoding = Encoding::Utf8;
};
// Decodes a file's bytes. Auto: a UTF-8 byte-order mark or valid UTF-8 is UTF-8, anything else is
// Windows-1251. Throws kit::Error for bytes that are not valid in the encoding asked for, or for
// a UTF-16 file, naming the line.
Decoded decode(const QByteArray& bytes, Encoding encoding);
// Windows-1251 by our own table: the Windows build has no converter library to lean on.
std::string fromWindows1251(std::string_view bytes);
QString encodingName(Encoding e);

// The separator a header line uses: ';', ',' or tab, whichever occurs most outside quotes
// (';' on a tie, what a Russian spreadsheet writes).
char detectSeparator(std::string_view firstLine);

struct Record {
    int line = 0; // 1-based line on which the record starts
    std::vector<std::string_view> fields;
    std::vector<bool> quoted;
    bool isNull(std::size_t i) const { return i >= fields.size() || (fields[i].empty() && !quoted[i]); }
    // The field as stored text: one leading guard quote removed.
    std::string_view text(std::size_t i) const;
    bool isBlank() const; // no field holds anything (an empty line, or only separators)
};

class Reader {
public:
    Reader(std::string_view data, char separator) : m_data(data), m_separator(separator) {}
    // The next record; false at the end. A malformed record throws ParseError.
    bool next(Record& record);
    int line() const { return m_line; }

    struct ParseError {
        int line;
        QString reason;
    };

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
    char m_separator;
    int m_line = 1;
    std::string m_scratch; // unescaped quoted fields of the current record
};

} // namespace csv
