// The order of the catalogue's text columns must be a total order on any bytes, or a sort
// or an index built on it goes wrong.
#include "kit/db/TextOrder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

int cmp(const std::string& a, const std::string& b)
{
    return sign(db::text::compareNoCase(a.data(), a.size(), b.data(), b.size()));
}

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Well-formed UTF-8, checked plainly: shortest forms, no surrogates, nothing past U+10FFFF.
bool wellFormed(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else return false;
        if (s.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            c = c << 6 | (n & 0x3F);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(256);
    const std::string b = in.ConsumeRandomLengthString(256);
    const std::string c = in.ConsumeRemainingBytesAsString();

    for (const std::string* s : {&a, &b, &c}) require(cmp(*s, *s) == 0, "a text equals itself");
    const int ab = cmp(a, b), bc = cmp(b, c), ac = cmp(a, c);
    require(ab == -cmp(b, a), "a<b exactly when b>a");
    require(bc == -cmp(c, b), "b<c exactly when c>b");
    require(ac == -cmp(c, a), "a<c exactly when c>a");
    // Transitivity, of < and of ==.
    if (ab <= 0 && bc <= 0)
        require(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)), "a<=b<=c gives a<=c, strictly if either step is");
    if (ab >= 0 && bc >= 0)
        require(ac >= 0 && (ac > 0 || (ab == 0 && bc == 0)), "a>=b>=c gives a>=c, strictly if either step is");
    // Malformed bytes order apart from every character, so no broken text equals a sound one.
    if (wellFormed(a) != wellFormed(b)) require(ab != 0, "a malformed text never equals a well-formed one");
    // Equal texts are the same text to LIKE as well.
    if (ab == 0 && a.find_first_of("%_") == std::string::npos)
        require(db::text::like(a.data(), a.size(), b.data(), b.size()), "texts that order equal match as LIKE");
    return 0;
}
