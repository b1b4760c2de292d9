#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Case-insensitive text order and LIKE matching over UTF-8, for Cyrillic as for Latin.
// Pure functions of their bytes: no engine, no allocation, safe on malformed input.
#include <string_view>

namespace db::text {

// Simple case folding of one code point (Unicode's "C" + "S" mappings).
char32_t foldCase(char32_t c);
// What LIKE compares: the case folding, with "ё" as "е".
char32_t matchFold(char32_t c);

// Three-way order that a Russian reader expects: letter case is ignored and "ё" sorts with "е"
// (right after it where the texts are otherwise equal).
int compareNoCase(const char* a, std::size_t na, const char* b, std::size_t nb);

// SQL LIKE: '%' any run, '_' any one character, `escape` (0 for none) makes the next character
// literal; letter case is ignored and "ё" matches "е", as the order treats them. Runs in O(len(pattern) * len(text)) at
// worst. Longer patterns are refused, as the engine's own LIKE refuses them.
inline constexpr std::size_t MaxLikePatternBytes = 50000;

bool like(const char* pattern, std::size_t np, const char* text, std::size_t nt, char32_t escape = 0);

// A LIKE pattern taken apart once, for matching many texts against it.
class LikePattern {
public:
    LikePattern(const char* pattern, std::size_t np, char32_t escape = 0);
    bool matches(const char* text, std::size_t nt) const;

private:
    static constexpr char32_t AnyRun = 0xFFFFFFFF;
    static constexpr char32_t AnyOne = 0xFFFFFFFE;
    static constexpr char32_t Nothing = 0xFFFFFFFD; // a dangling escape: equals no character of a text
    std::vector<char32_t> m_items;                  // folded literals, AnyRun, AnyOne
    std::vector<char32_t> m_needle;                 // for "%literal%": the literal
    std::size_t m_fixed = 0;                        // items that consume exactly one character
    bool m_contains = false;
};

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence (the same rule
// the order reads texts by), or npos.
std::size_t firstInvalidUtf8(std::string_view s);

} // namespace db::text
