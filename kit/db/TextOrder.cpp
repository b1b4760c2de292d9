#include "kit/db/TextOrder.h"

#include <QChar>
#include <array>

namespace db::text {
namespace {

constexpr char32_t TableSize = 0x590; // Latin, Greek and Cyrillic: everything a catalogue here holds
constexpr char32_t Invalid = 0x110000; // malformed bytes map above every code point

struct FoldTable {
    std::array<char32_t, TableSize> fold{};
    std::array<char32_t, TableSize> primary{};
    FoldTable()
    {
        for (char32_t c = 0; c < TableSize; ++c) {
            fold[c] = QChar::toCaseFolded(c);
            primary[c] = fold[c] == 0x0451 ? 0x0435 : fold[c]; // ё orders as е
        }
    }
};

const FoldTable& table()
{
    static const FoldTable t;
    return t;
}

// Decodes one code point; a malformed sequence yields one Invalid+byte per byte.
inline char32_t decode(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    if (b < 0x80) return b;
    int extra;
    char32_t c;
    if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; }
    else return Invalid + b;
    if (end - p < extra) return Invalid + b;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return Invalid + b;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

inline char32_t folded(char32_t c)
{
    if (c < TableSize) return table().fold[c];
    if (c >= Invalid) return c;
    return QChar::toCaseFolded(c);
}

inline char32_t primaryOf(char32_t c)
{
    if (c < TableSize) return table().primary[c];
    return folded(c);
}

constexpr unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int compareWith(const unsigned char* a, const unsigned char* ae, const unsigned char* b,
                const unsigned char* be, bool primary)
{
    while (a < ae && b < be) {
        // Fast path: ASCII on both sides, the common case in part names.
        if (*a < 0x80 && *b < 0x80) {
            const unsigned char x = asciiLower(*a++), y = asciiLower(*b++);
            if (x != y) return x < y ? -1 : 1;
            continue;
        }
        char32_t x = decode(a, ae), y = decode(b, be);
        x = primary ? primaryOf(x) : folded(x);
        y = primary ? primaryOf(y) : folded(y);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a < ae) return 1;
    if (b < be) return -1;
    return 0;
}

} // namespace

char32_t foldCase(char32_t c) { return folded(c); }

int compareNoCase(const char* a, std::size_t na, const char* b, std::size_t nb)
{
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    const int r = compareWith(pa, pa + na, pb, pb + nb, true);
    if (r != 0) return r;
    return compareWith(pa, pa + na, pb, pb + nb, false);
}

bool like(const char* pattern, std::size_t np, const char* text, std::size_t nt, char32_t escape)
{
    // Iterative matching with one backtrack point (the last '%'): no recursion, no blow-up.
    auto p = reinterpret_cast<const unsigned char*>(pattern);
    const auto pe = p + np;
    auto t = reinterpret_cast<const unsigned char*>(text);
    const auto te = t + nt;

    // Every non-'%' pattern item consumes one character: a longer pattern cannot match.
    {
        std::size_t need = 0, have = 0;
        for (auto q = p; q < pe;) {
            const char32_t c = decode(q, pe);
            if (c == U'%') continue;
            if (escape && c == escape && q < pe) decode(q, pe);
            ++need;
        }
        for (auto q = t; q < te; decode(q, te)) ++have;
        if (need > have) return false;
    }

    const unsigned char* starP = nullptr;
    const unsigned char* starT = nullptr;
    while (t < te) {
        if (p < pe) {
            const unsigned char* pNext = p;
            char32_t pc = decode(pNext, pe);
            if (pc == U'%') {
                while (pNext < pe && *pNext == '%') ++pNext;
                if (pNext == pe) return true;
                starP = pNext;
                starT = t;
                p = pNext;
                continue;
            }
            bool literal = false;
            if (escape && pc == escape) {
                if (pNext == pe) return false; // dangling escape matches nothing
                pc = decode(pNext, pe);
                literal = true;
            }
            const unsigned char* tNext = t;
            const char32_t tc = decode(tNext, te);
            if ((!literal && pc == U'_') || folded(pc) == folded(tc)) {
                p = pNext;
                t = tNext;
                continue;
            }
        }
        if (!starP) return false;
        // Let the last '%' swallow one more character and retry.
        p = starP;
        decode(starT, te);
        t = starT;
    }
    while (p < pe && *p == '%') ++p;
    return p == pe;
}

} // namespace db::text
