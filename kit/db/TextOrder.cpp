#include "kit/db/TextOrder.h"

#include <QChar>
#include <algorithm>
#include <array>

namespace db::text {
namespace {

constexpr char32_t TableSize = 0x590;  // Latin, Greek and Cyrillic: everything a catalogue here holds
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

// Built when the library loads, so lookups pay no initialisation check.
const FoldTable foldTable;
inline const FoldTable& table() { return foldTable; }

// Decodes one code point; a malformed sequence yields one Invalid+byte per byte. Overlong
// forms, surrogates and values past U+10FFFF are malformed too: read as characters they would
// make different bytes compare equal ("\xC1\x81" to "a", "\xF4\x90\x82\x80" to "\x80").
inline char32_t decode(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    if (b < 0x80) [[likely]]
        return b;
    int extra;
    char32_t c, least;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
        least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
        least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
        least = 0x10000;
    } else return Invalid + b;
    if (end - p < extra) return Invalid + b;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return Invalid + b;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Invalid + b;
    p += extra;
    return c;
}

inline char32_t folded(char32_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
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

// Identical bytes are equal under any folding: skip them at memory speed, then go back to the
// start of the character they end in.
inline void skipCommonPrefix(const unsigned char*& a, const unsigned char* ae, const unsigned char*& b,
                             const unsigned char* be)
{
    const std::size_t n = std::min<std::size_t>(std::size_t(ae - a), std::size_t(be - b));
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    auto continues = [](const unsigned char* p, const unsigned char* e) { return p < e && (*p & 0xC0) == 0x80; };
    while (i > 0 && (continues(a + i, ae) || continues(b + i, be))) --i;
    a += i;
    b += i;
}

int compareWith(const unsigned char* a, const unsigned char* ae, const unsigned char* b, const unsigned char* be,
                bool primary)
{
    skipCommonPrefix(a, ae, b, be);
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
char32_t matchFold(char32_t c) { return primaryOf(c); }

int compareNoCase(const char* a, std::size_t na, const char* b, std::size_t nb)
{
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    const int r = compareWith(pa, pa + na, pb, pb + nb, true);
    if (r != 0) return r;
    return compareWith(pa, pa + na, pb, pb + nb, false);
}

LikePattern::LikePattern(const char* pattern, std::size_t np, char32_t escape)
{
    auto p = reinterpret_cast<const unsigned char*>(pattern);
    const auto pe = p + np;
    while (p < pe) {
        char32_t c = decode(p, pe);
        if (escape && c == escape) {
            if (p == pe) {
                m_items.push_back(Nothing);
                ++m_fixed;
                break;
            }
            m_items.push_back(primaryOf(decode(p, pe)));
        } else if (c == U'%') {
            if (m_items.empty() || m_items.back() != AnyRun) m_items.push_back(AnyRun);
            continue;
        } else {
            m_items.push_back(c == U'_' ? AnyOne : primaryOf(c));
        }
        ++m_fixed;
    }
    // The search box's pattern: "%literal%".
    if (m_items.size() >= 2 && m_items.front() == AnyRun && m_items.back() == AnyRun) {
        m_contains = true;
        for (std::size_t i = 1; i + 1 < m_items.size(); ++i) {
            if (m_items[i] == AnyRun || m_items[i] == AnyOne) {
                m_contains = false;
                break;
            }
            m_needle.push_back(m_items[i]);
        }
    }
}

bool LikePattern::matches(const char* text, std::size_t nt) const
{
    // Every non-'%' item consumes one character: a longer pattern cannot match, which keeps a
    // pattern of thousands of characters from costing pattern x text steps per row.
    if (m_fixed > nt) return false;

    char32_t stack[512];
    std::vector<char32_t> heap;
    char32_t* t = stack;
    if (nt > std::size(stack)) {
        heap.resize(nt);
        t = heap.data();
    }
    std::size_t n = 0;
    for (auto q = reinterpret_cast<const unsigned char*>(text), qe = q + nt; q < qe;) {
        if (*q < 0x80) [[likely]] {
            const unsigned char b = *q++;
            t[n++] = (b >= 'A' && b <= 'Z') ? b + 32 : b;
        } else {
            t[n++] = primaryOf(decode(q, qe));
        }
    }
    if (m_fixed > n) return false;

    if (m_contains) {
        if (m_needle.empty()) return true;
        return std::search(t, t + n, m_needle.begin(), m_needle.end()) != t + n;
    }

    // Two pointers with one backtrack point, the last '%': linear in practice, never exponential.
    const char32_t* p = m_items.data();
    const char32_t* const pe = p + m_items.size();
    std::size_t i = 0;
    const char32_t* starP = nullptr;
    std::size_t starI = 0;
    while (i < n) {
        if (p < pe && *p == AnyRun) {
            starP = ++p;
            starI = i;
            if (p == pe) return true;
            continue;
        }
        if (p < pe && (*p == AnyOne || *p == t[i])) {
            ++p;
            ++i;
            continue;
        }
        if (!starP) return false;
        p = starP;
        i = ++starI;
    }
    while (p < pe && *p == AnyRun) ++p;
    return p == pe;
}

bool like(const char* pattern, std::size_t np, const char* text, std::size_t nt, char32_t escape)
{
    return LikePattern(pattern, np, escape).matches(text, nt);
}

std::size_t firstInvalidUtf8(std::string_view s)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = begin + s.size();
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char* at = p;
        if (decode(p, end) >= Invalid) return std::size_t(at - begin);
    }
    return std::string_view::npos;
}

} // namespace db::text
