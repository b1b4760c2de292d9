/*
 * Rewrites statements written for the file engine into the PostgreSQL dialect. translate cuts the
 * text into tokens, edits the token list and joins it again, and notes in the Translation which
 * LIKE tests became `~` and which sort keys it took out, so that the rest can be done on the
 * client. Only a plain SELECT is treated that way; other statements keep their ORDER BY and get
 * ILIKE. likeToRegex stands apart: it turns a LIKE pattern into the kind of expression that `~`
 * takes.
 */
#include "kit/db/PgDialect.h"
#include "kit/db/Engine.h"
#include "kit/db/TextOrder.h"

#include <QChar>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace db::pg {
namespace {

// Quoted text and names have kinds of their own, and comments become Space, so the keyword tests
// do not hit a word inside them.
enum class Kind { Word, QuotedName, String, Parameter, Space, Other };

struct Token {
    Kind kind;
    QString text;
    int parameter = 0; // for Parameter: the server's $n
};

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Walks the text once and also fills the parameter count and names in t. Nothing is rejected: an
// unclosed quote or comment runs to the end.
std::vector<Token> tokenize(const QString& sql, Translation& t)
{
    std::vector<Token> out;
    QHash<QString, int> named;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto addParameter = [&](int index, const QString& name) {
        t.parameterCount = std::max(t.parameterCount, index);
        // Numbers may be skipped: a lone ?3 makes the count 3, with three empty names.
        if (int(t.parameterNames.size()) < t.parameterCount) t.parameterNames.resize(std::size_t(t.parameterCount));
        if (!name.isEmpty()) t.parameterNames[std::size_t(index - 1)] = name;
        out.push_back({Kind::Parameter, QStringLiteral("$%1").arg(index), index});
    };
    while (i < n) {
        const QChar c = sql[i];
        const qsizetype start = i;
        if (c == u'\'' || c == u'"') {
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote is a quote character within the text, so 'it''s' stays one
                    // token.
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({c == u'"' ? Kind::QuotedName : Kind::String, sql.mid(start, i - start)});
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n') ++i;
            out.push_back({Kind::Space, QStringLiteral(" ")});
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            // Without this blank the words on either side of the comment would run together.
            out.push_back({Kind::Space, QStringLiteral(" ")});
        } else if (c.isSpace()) {
            while (i < n && sql[i].isSpace()) ++i;
            out.push_back({Kind::Space, QStringLiteral(" ")});
        } else if (c == u'?') {
            ++i;
            while (i < n && sql[i].isDigit()) ++i;
            const QString digits = sql.mid(start + 1, i - start - 1);
            // A bare ? takes the number after the highest so far: "?3, ?" becomes "$3, $4".
            addParameter(digits.isEmpty() ? t.parameterCount + 1 : digits.toInt(), QString());
        } else if ((c == u':' || c == u'@') && i + 1 < n && isWordStart(sql[i + 1])
                   && !(c == u':' && i > 0 && sql[i - 1] == u':')) {
            // The second colon of a cast such as x::int does not get here and is copied as it
            // stands.
            ++i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_')) ++i;
            const QString name = sql.mid(start + 1, i - start - 1);
            const QString key = name.toLower();
            auto it = named.constFind(key);
            // Names are matched without regard to letter case, so :Id and :ID share one number;
            // the last spelling is the one kept in parameterNames.
            if (it == named.constEnd()) it = named.insert(key, t.parameterCount + 1);
            addParameter(*it, name);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i])) ++i;
            out.push_back({Kind::Word, sql.mid(start, i - start)});
        } else {
            ++i;
            // One character each, digits too, so brackets and commas can be compared as whole
            // tokens.
            out.push_back({Kind::Other, QString(c)});
        }
    }
    return out;
}

bool isWord(const Token& t, const char* w)
{
    return t.kind == Kind::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

QString nameOf(const Token& t)
{
    if (t.kind == Kind::QuotedName)
        return t.text.mid(1, t.text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.text;
}

// True for bare keywords as well; callers that mind must test for those themselves.
bool isName(const Token& t) { return t.kind == Kind::Word || t.kind == Kind::QuotedName; }

// Index of the next token that is not a space, or tokens.size().
std::size_t skip(const std::vector<Token>& v, std::size_t i)
{
    while (i < v.size() && v[i].kind == Kind::Space) ++i;
    return i;
}

// A trailing "ORDER BY a [ASC|DESC], b ..." at the outer level: its keys, and where it starts.
bool trailingOrder(const std::vector<Token>& v, std::vector<OrderKey>& keys, std::size_t& at)
{
    int depth = 0;
    std::size_t found = v.size();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i].kind == Kind::Other && v[i].text == u'(') ++depth;
        if (v[i].kind == Kind::Other && v[i].text == u')') --depth;
        // Only an ORDER BY outside all brackets counts, and the last one wins; one in a bracketed
        // subquery stays where it is.
        if (depth == 0 && isWord(v[i], "ORDER")) {
            const std::size_t j = skip(v, i + 1);
            if (j < v.size() && isWord(v[j], "BY")) found = i;
        }
    }
    if (found == v.size()) return false;
    std::size_t i = skip(v, skip(v, found + 1) + 1);
    std::vector<OrderKey> out;
    while (true) {
        // Each refusal leaves keys and at untouched. A position such as ORDER BY 1 is refused
        // here; upper(a) or t.a fails at the final check, because the token after the name is
        // neither a comma nor the end.
        if (i >= v.size() || !isName(v[i]) || isWord(v[i], "COLLATE")) return false;
        OrderKey k{nameOf(v[i]), false};
        i = skip(v, i + 1);
        // Our text order is what the client sorts by anyway.
        if (i < v.size() && isWord(v[i], "COLLATE")) {
            const std::size_t c = skip(v, i + 1);
            // Another collation asks for an order the client's sort would not give, so the clause
            // has to stay with the server.
            if (c >= v.size() || !isWord(v[c], TextCollation)) return false;
            i = skip(v, c + 1);
        }
        if (i < v.size() && (isWord(v[i], "ASC") || isWord(v[i], "DESC"))) {
            k.descending = isWord(v[i], "DESC");
            i = skip(v, i + 1);
        }
        out.push_back(k);
        if (i < v.size() && v[i].kind == Kind::Other && v[i].text == u',') {
            i = skip(v, i + 1);
            continue;
        }
        break;
    }
    if (i < v.size() && v[i].kind == Kind::Other && v[i].text == u';') i = skip(v, i + 1);
    if (i != v.size()) return false;
    keys = std::move(out);
    at = found;
    return true;
}

} // namespace

namespace {

// Our match function, `unicode_like(:p, column)`, as the `column LIKE :p` it means.
void matchAsLike(std::vector<Token>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!isWord(v[i], LikeFunction)) continue;
        const std::size_t open = skip(v, i + 1);
        const std::size_t param = skip(v, open + 1);
        const std::size_t comma = skip(v, param + 1);
        const std::size_t name = skip(v, comma + 1);
        const std::size_t close = skip(v, name + 1);
        // skip never moves back, so close being in range proves the four positions before it.
        if (close >= v.size() || v[open].text != u'(' || v[param].kind != Kind::Parameter || v[comma].text != u','
            || !isName(v[name]) || v[close].text != u')')
            continue;
        // Copied first, since the erase below removes the originals. unicode_like(:p, name) comes
        // out as name LIKE $1.
        const Token column = v[name], pattern = v[param];
        const std::vector<Token> like = {column,
                                         {Kind::Space, QStringLiteral(" ")},
                                         {Kind::Word, QStringLiteral("LIKE")},
                                         {Kind::Space, QStringLiteral(" ")},
                                         pattern};
        v.erase(v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(close) + 1);
        v.insert(v.begin() + std::ptrdiff_t(i), like.begin(), like.end());
    }
}

// The server has no such collation; where it sorts, its own has to do.
void dropOurCollation(std::vector<Token>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!isWord(v[i], "COLLATE")) continue;
        const std::size_t c = skip(v, i + 1);
        if (c >= v.size() || !isWord(v[c], TextCollation)) continue;
        // The blank before COLLATE goes too, so that no double blank is left behind.
        const std::size_t from = i > 0 && v[i - 1].kind == Kind::Space ? i - 1 : i;
        v.erase(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(c) + 1);
        i = from;
    }
}

} // namespace

// For example, "SELECT id FROM t WHERE name LIKE :p ORDER BY name DESC" gives the sql "SELECT id
// FROM t WHERE name ~ $1", one entry in likes (name, parameter 1) and one in order (name,
// descending).
Translation translate(const QString& sql)
{
    Translation t;
    std::vector<Token> v = tokenize(sql, t);
    // Runs first, so that the LIKE it produces gets the same treatment below as a written one.
    matchAsLike(v);

    const std::size_t first = skip(v, 0);
    // The `~` test may let through more rows than LIKE means, which works only if the surplus can
    // be filtered out afterwards. Under NOT, more would turn into fewer, and LIMIT or DISTINCT
    // would already have worked on the surplus. A bare column name equal to one of these words
    // merely makes the statement not plain.
    bool plainSelect = first < v.size() && isWord(v[first], "SELECT");
    for (const Token& tok : v)
        for (const char* w : {"OR", "NOT", "LIMIT", "OFFSET", "GROUP", "HAVING", "UNION", "EXCEPT", "INTERSECT",
                              "DISTINCT", "JOIN", "WINDOW", "OVER", "FETCH"})
            if (isWord(tok, w)) plainSelect = false;
    t.filterExactly = plainSelect;

    std::size_t orderAt = v.size();
    if (plainSelect && trailingOrder(v, t.order, orderAt)) v.resize(orderAt);
    dropOurCollation(v);

    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!isWord(v[i], "LIKE")) continue;
        const std::size_t next = skip(v, i + 1);
        std::size_t prev = i;
        while (prev > 0 && v[prev - 1].kind == Kind::Space) --prev;
        // NOT would pass as a name here, but a statement holding NOT is not plain.
        const bool nameBefore = prev > 0 && isName(v[prev - 1]);
        // A parameter behind `~` has to carry an expression instead of the LIKE pattern, so no
        // other place in the statement may use it.
        const bool lone = next < v.size() && v[next].kind == Kind::Parameter
                          && std::count_if(v.begin(), v.end(), [&](const Token& x) {
                                 return x.kind == Kind::Parameter && x.parameter == v[next].parameter;
                             }) == 1;
        if (plainSelect && nameBefore && lone) {
            t.likes.push_back({nameOf(v[prev - 1]), v[next].parameter});
            v[i].text = QStringLiteral("~");
        } else {
            // Elsewhere the file engine's meaning as near as the server has it: letter case ignored,
            // a backslash an ordinary character.
            v[i].text = QStringLiteral("ILIKE");
            if (next < v.size() && (v[next].kind == Kind::Parameter || v[next].kind == Kind::String)) {
                const std::size_t after = skip(v, next + 1);
                // Added to the token's text and not as new tokens, so positions in v stay valid.
                // An ESCAPE clause already written is kept.
                if (after >= v.size() || !isWord(v[after], "ESCAPE")) v[next].text += QStringLiteral(" ESCAPE ''");
            }
        }
    }
    for (const Token& tok : v) t.sql += tok.text;
    t.sql = t.sql.trimmed();
    if (t.parameterNames.size() < std::size_t(t.parameterCount)) t.parameterNames.resize(std::size_t(t.parameterCount));
    return t;
}

namespace {

constexpr char32_t Ye = 0x0435, Yo = 0x0451;

// Letters that differ only in case, or as yo and ye, get the same result, so a pattern with either
// finds both.
char32_t coarse(char32_t c)
{
    const char32_t f = text::foldCase(c);
    return f == Yo ? Ye : f;
}

// Every character by the class it falls in; built once, over all of Unicode.
const std::unordered_map<char32_t, std::vector<char32_t>>& classes()
{
    // The first call walks the whole code range, which takes noticeable work; later calls only
    // return the finished map.
    static const auto map = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> m;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char32_t k = coarse(c);
            if (k != c) {
                auto& members = m[k];
                // The key itself never passes the test above, so it is added here along with the
                // first character that maps to it. A character alone in its class gets no entry,
                // and likeToRegex relies on that.
                if (members.empty()) members.push_back(k);
                members.push_back(c);
            }
        }
        return m;
    }();
    return map;
}

void appendEscaped(std::string& out, char32_t c)
{
    char buf[16];
    if (c <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
    else std::snprintf(buf, sizeof buf, "\\U%08X", unsigned(c));
    out += buf;
}

} // namespace

// An item is a character or a `_`; `%` signs are not counted. For "%5_" no ^ is written, 5 is
// copied if it is alone in its class, `_` becomes a full stop and $ closes it: "5.$". A lone "%"
// gives an empty expression, which matches everything.
std::string likeToRegex(const std::string& pattern)
{
    const auto chars = QString::fromStdString(pattern).toUcs4();
    // Beyond this many items the expression stops early and stays open-ended: still never less.
    constexpr int MaxItems = 200;
    std::string out;
    // An empty pattern fits empty text only, and front() below needs at least one character.
    if (chars.isEmpty()) return "^$";
    if (chars.front() != U'%') out += '^';
    int items = 0;
    bool open = false;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'%') {
            // A closing % is expressed by leaving off the end anchor.
            if (i + 1 == chars.size()) {
                open = true;
                break;
            }
            // Leading % signs add nothing, as the missing ^ already lets a match start anywhere.
            if (i > 0 && !out.empty()) out += ".*";
            continue;
        }
        if (++items > MaxItems) {
            open = true;
            break;
        }
        if (c == U'_') {
            out += '.';
            continue;
        }
        const char32_t k = coarse(c);
        const auto it = classes().find(k);
        if (it == classes().end()) {
            if (c < 0x80 && (QChar(c).isLetterOrNumber())) out += char(c);
            else appendEscaped(out, c);
            continue;
        }
        out += '[';
        // The server compares by exact character, so each member of the class is listed.
        for (char32_t m : it->second) appendEscaped(out, m);
        out += ']';
    }
    if (!open) out += '$';
    return out;
}

} // namespace db::pg
