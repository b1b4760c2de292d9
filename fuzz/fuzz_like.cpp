// LIKE as the search box and filters use it. Input: pattern NUL text [NUL escape].
// ASCII inputs are checked against a plain dynamic-programming matcher; any bytes are
// checked against rules that hold whatever the encoding.
#include "kit/db/TextOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool ok, const char* what, std::string_view p, std::string_view t, char32_t escape)
{
    if (ok) return;
    std::fprintf(stderr, "broken: %s\npattern[%zu] text[%zu] escape U+%04X\n", what, p.size(), t.size(),
                 unsigned(escape));
    std::abort();
}

bool like(std::string_view p, std::string_view t, char32_t escape = 0)
{
    return db::text::like(p.data(), p.size(), t.data(), t.size(), escape);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// at[i][j]: pattern from i matches text from j.
bool reference(std::string_view p, std::string_view t, char escape)
{
    const size_t np = p.size(), nt = t.size();
    std::vector<std::vector<char>> at(np + 1, std::vector<char>(nt + 1, 0));
    at[np][nt] = 1;
    for (size_t i = np; i-- > 0;) {
        for (size_t j = nt + 1; j-- > 0;) {
            const char c = p[i];
            bool m;
            if (escape && c == escape) m = i + 1 < np && j < nt && lower(p[i + 1]) == lower(t[j]) && at[i + 2][j + 1];
            else if (c == '%') m = at[i + 1][j] || (j < nt && at[i][j + 1]);
            else if (c == '_') m = j < nt && at[i + 1][j + 1];
            else m = j < nt && lower(c) == lower(t[j]) && at[i + 1][j + 1];
            at[i][j] = m;
        }
    }
    return at[0][0];
}

bool ascii(std::string_view s)
{
    for (const unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The first code point of s, read plainly; 0 for none.
char32_t firstCodePoint(std::string_view s)
{
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80 || s.size() < 2) return b;
    if ((b & 0xE0) == 0xC0) return char32_t(b & 0x1F) << 6 | (s[1] & 0x3F);
    if ((b & 0xF0) == 0xE0 && s.size() >= 3)
        return char32_t(b & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Long texts only repeat what short ones find, slower.
    if (size > 4096) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t cut = in.find('\0');
    const std::string_view pattern = in.substr(0, cut);
    std::string_view text, escapeText;
    if (cut != std::string_view::npos) {
        const std::string_view rest = in.substr(cut + 1);
        const size_t cut2 = rest.find('\0');
        text = rest.substr(0, cut2);
        if (cut2 != std::string_view::npos) escapeText = rest.substr(cut2 + 1);
    }
    const char32_t escape = firstCodePoint(escapeText);

    const bool got = like(pattern, text, escape);
    require(db::text::LikePattern(pattern.data(), pattern.size(), escape).matches(text.data(), text.size()) == got,
            "a prepared pattern agrees with like()", pattern, text, escape);
    if (ascii(pattern) && ascii(text) && escape < 0x80)
        require(reference(pattern, text, char(escape)) == got, "like() agrees with the reference", pattern, text,
                escape);

    // A text without wildcards is a pattern that matches itself, inside '%' or not.
    if (text.find_first_of("%_") == std::string_view::npos) {
        const std::string t(text);
        require(like(t, t), "a text matches itself", t, t, 0);
        require(like("%" + t, t) && like(t + "%", t) && like("%" + t + "%", t), "'%' matches the empty run", t, t, 0);
    }
    // An escape with nothing after it stands for nothing a text can hold.
    if (escape > 0 && escape < 0x80 && pattern.find(char(escape)) == std::string_view::npos)
        require(!like(std::string(pattern) + char(escape), text, escape), "a dangling escape matches nothing", pattern,
                text, escape);
    require(like("%", text) && like("%%", text), "'%' matches any text", "%", text, 0);
    return 0;
}
