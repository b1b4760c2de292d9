/*
 * Checks two functions on UTF-8 text: compareNoCase, an ordering blind to case, and like, a
 * pattern match with the wildcards % and _ and an optional escape character. Thin wrappers pass
 * std::string data with its length, so embedded zero bytes and broken sequences arrive whole. Of a
 * comparison only the sign is checked. The tests go from ordinary Russian and Latin words to
 * malformed bytes, then to pathologically long patterns.
 */
#include "kit/db/TextOrder.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

using db::text::compareNoCase;
using db::text::like;

namespace {
int cmp(const std::string& a, const std::string& b) { return compareNoCase(a.data(), a.size(), b.data(), b.size()); }
bool matches(const std::string& p, const std::string& t, char32_t esc = 0)
{
    return like(p.data(), p.size(), t.data(), t.size(), esc);
}
} // namespace

TEST(TextOrder, SortsAsARussianReaderExpects)
{
    std::vector<std::string> names = {"резистор", "Реле", "Ёмкость", "Ежевика", "жёлудь", "Арбуз",
                                      "яблоко",   "LED",  "diode",   "Zener",   "10k"};
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return cmp(a, b) < 0; });
    // Plain code point order would fail here: Ё (U+0401) lies before А and ё (U+0451) after я, yet
    // both must sort beside Е.
    const std::vector<std::string> expected = {"10k",     "diode",  "LED",      "Zener", "Арбуз", "Ежевика",
                                               "Ёмкость", "жёлудь", "резистор", "Реле",  "яблоко"};
    EXPECT_EQ(names, expected);
}

TEST(TextOrder, IgnoresCaseButBreaksTiesOnYo)
{
    EXPECT_EQ(cmp("РЕЗИСТОР", "резистор"), 0);
    EXPECT_EQ(cmp("ABC", "abc"), 0);
    // Words differing only in ё are not equal: е comes first. Matching with like is looser and
    // treats the two as one letter.
    EXPECT_LT(cmp("елка", "ёлка"), 0);
    EXPECT_EQ(cmp("Ёлка", "ёЛКА"), 0);
    EXPECT_LT(cmp("abc", "abcd"), 0);
    EXPECT_GT(cmp("b", "a"), 0);
    EXPECT_EQ(cmp("", ""), 0);
}

TEST(TextOrder, MalformedUtf8IsOrderedWithoutCrashing)
{
    const std::string bad1 = "\xD0", bad2 = "\xFF\xFE", cut = "\xE2\x82";
    EXPECT_NE(cmp(bad1, bad2), 0);
    EXPECT_EQ(cmp(cut, cut), 0);
    EXPECT_GT(cmp(bad1, "я"), 0);
}

TEST(TextOrder, MalformedSequencesNeverEqualACharacter)
{
    // Overlong forms and values past U+10FFFF are bytes, not the characters they
    // would spell; each pair was once taken as equal.
    const struct {
        // Decoded without checks, each malformed entry gives its partner's value or a near miss:
        // C1 81 is 1 << 6 | 1 = 0x41, the letter A, and F4 90 82 80 is 0x110080, set against the
        // lone byte 80.
        std::string malformed, sound;
    } cases[] = {
        {"\xC1\x81", "a"},
        {"\xC1\x81", "A"},
        {"\xC0\x80", std::string(1, '\0')},
        {"\xE0\x81\x81", "a"},
        {"\xF0\x80\x81\x81", "a"},
        {"\xE0\x90\x81", "Ё"},
        {"\xE0\x90\x81", "ё"},
        {"\xF4\x90\x82\x80", "\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(cmp(c.malformed, c.sound), 0) << testing::PrintToString(c.malformed);
        EXPECT_NE(cmp(c.sound, c.malformed), 0) << testing::PrintToString(c.malformed);
        EXPECT_EQ(cmp(c.malformed, c.malformed), 0);
    }
    EXPECT_EQ(cmp("\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"), 0);
    // Even the highest valid character sorts before a stray byte.
    EXPECT_LT(cmp("\xF4\x8F\xBF\xBF", "\x80"), 0);
}

TEST(Like, Cases)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // % takes any run, also an empty one, while _ takes exactly one character, not one byte: я is
    // two bytes long. In ababc the search must start again after the false start ab.
    const Case cases[] = {
        {"%рез%", "РЕЗИСТОР 10к", true},
        {"%РЕЗ%", "резистор", true},
        {"%Res%", "RESISTOR", true},
        {"%ё%", "ЁМКОСТЬ", true},
        // е and ё are one letter to a reader, as in the order
        {"%е%", "ёж", true},
        {"%зеленый%", "Светодиод зелёный", true},
        {"%ЕМКОСТЬ%", "Ёмкость плёночная", true},
        {"%плЁночная%", "ёмкость пленочная", true},
        {"%ж%", "ёж", true},
        {"%е%", "эж", false},
        {"%к_т%", "КОТ", true},
        {"%к_т%", "КТ", false},
        {"%1%0%", "100 Ом", true},
        {"%'%", "It's", true},
        {"%\"%", "OLED 0,96\"", true},
        {"%", "", true},
        {"%%", "x", true},
        {"_", "", false},
        {"_", "я", true},
        {"a%b", "axxb", true},
        {"a%b", "axxbc", false},
        {"%abc%", "ababc", true},
        {"%\\%", "100\\", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Like, EscapeMakesWildcardsLiteral)
{
    // Here !% is a literal percent sign and the last % is still a wildcard, so 5% matches and 50
    // does not.
    EXPECT_TRUE(matches("%5!%%", "скидка 5%", U'!'));
    EXPECT_FALSE(matches("%5!%%", "скидка 50", U'!'));
    EXPECT_FALSE(matches("a!", "a", U'!'));
}

TEST(Like, DanglingEscapeMatchesNoCharacterAtAll)
{
    // U+10FFFF, the last code point, once stood in for "nothing" and so was matched.
    const std::string last = "\xF4\x8F\xBF\xBF";
    EXPECT_FALSE(matches("a!", "a" + last, U'!'));
    EXPECT_FALSE(matches("%!", last, U'!'));
    EXPECT_FALSE(matches("_!", "x\x80", U'!'));
    // The same character is ordinary text to a wildcard.
    EXPECT_TRUE(matches("a_", "a" + last, U'!'));
    // Nor is an overlong spelling of the escape character an escape.
    EXPECT_FALSE(matches("%\xC0\xA1!", "x!", U'!'));
}

TEST(Like, LongPatternsAndTextsStayCheap)
{
    const std::string text(255, 'a');
    const std::string longPattern = "%" + std::string(5000, 'a') + "%";
    EXPECT_FALSE(matches(longPattern, text));
    std::string manyStars;
    // With no b in the text, a matcher that retries every earlier % would take exponential time.
    // No duration is asserted, so a regression shows as a test that hangs.
    for (int i = 0; i < 2000; ++i) manyStars += "%a";
    manyStars += "%b";
    EXPECT_FALSE(matches(manyStars, std::string(3000, 'a')));
}
