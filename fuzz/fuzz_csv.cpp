// CSV as an import reads it: decoding, separator detection, records. Every field that was read
// must come back the same when written out and read again.
#include "data/exchange/Csv.h"
#include "kit/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Aborting is what makes the fuzzer record the input as a failure.
void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    csv::Decoded d;
    try {
        // The input's length picks the encoding without using up a byte: 3 bytes go to Auto, 4 to
        // Windows1251.
        d = csv::decode(bytes, size % 2 ? csv::Encoding::Auto : csv::Encoding::Windows1251);
    } catch (const kit::Error&) {
        // Bytes that cannot be decoded are a valid outcome, not a failure.
        return 0;
    }
    const char sep = csv::detectSeparator(d.utf8);
    csv::Reader reader(d.utf8, sep);
    csv::Record record, again;
    // Caps the work for one input at 10000 reads; a record that fails to parse counts too.
    for (int n = 0; n < 10000; ++n) {
        try {
            if (!reader.next(record)) break;
        } catch (const csv::Reader::ParseError& e) {
            require(e.line >= 1, "a line number");
            // Reading goes on with the same reader after a bad record, so later records are still
            // checked.
            continue;
        }
        std::string line;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            // The separator goes before every field but the first: fields a and b with ';' give
            // a;b.
            if (i) line += sep;
            csv::appendText(line, record.text(i), sep);
        }
        line += csv::LineEnd;
        csv::Reader back(line, sep);
        require(back.next(again), "the written record reads back");
        // The counts are compared first because the loop below indexes both records by the same i.
        require(again.fields.size() == record.fields.size(), "as many fields");
        for (std::size_t i = 0; i < record.fields.size(); ++i)
            require(again.text(i) == record.text(i), "the same text");
    }
    return 0;
}
