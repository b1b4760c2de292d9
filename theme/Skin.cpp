/*
 * Reads skins from text files, checks them and finds them by name on disk or among the built-in
 * resources. parseSkin() runs a chain of steps: decode the bytes, read the sections before the
 * style sheet, check that nothing required is absent, cut out the sheet and put colours in place
 * of its placeholders. The first step that objects ends the chain, and its text becomes the reason
 * for refusal, so a caller gets a whole skin or none. The lookup functions return an empty string
 * when nothing matches, and their names ignore case.
 */
#include "theme/Skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include "theme/Resources.h"

namespace theme {

namespace {

// A skin is a page of text; anything far bigger is not one.
constexpr qint64 maxSkinBytes = 1 << 20;
constexpr int skinFormat = 1;
const QString skinSuffix = QStringLiteral(".vskin");

QString lineError(int line, const QString& what) { return QStringLiteral("строка %1: %2").arg(line).arg(what); }

// Strict on purpose: QColor accepts names and odd forms that a hand-edited file should not rely on.
std::optional<QColor> parseColour(const QString& text)
{
    // With eight digits Qt reads alpha first: #80ff0000 is a half-transparent red.
    static const QRegularExpression form(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    QColor c = QColor::fromString(text);
    if (!c.isValid()) return std::nullopt;
    return c;
}

// Braces outside comments and quoted strings must pair up, or Qt drops the sheet silently.
bool bracesBalanced(const QString& qss)
{
    // One pass with two states: inside a quoted string only the matching quote counts, outside it
    // comments are skipped whole and braces are counted.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < qss.size(); ++i) {
        const QChar c = qss[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'/' && i + 1 < qss.size() && qss[i + 1] == u'*') {
            const qsizetype end = qss.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) return false;
            i = end + 1;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // Refuses "}{" at once, although its totals would match.
            if (--depth < 0) return false;
        }
    }
    return depth == 0 && quote.isNull();
}

} // namespace

// An unknown key gives an invalid QColor, not an error.
QColor Skin::colour(const QString& key) const { return colours.value(key); }

// Relies on a skin that parseSkin() has accepted: each key read here is in requiredColours(), so
// none comes back invalid. A new key used here must be added to that list too.
QPalette Skin::palette() const
{
    const QColor button = colour(QStringLiteral("button"));
    const QColor disabled = colour(QStringLiteral("disabled-text"));
    // The bevel shades come from the button colour: 150 makes it 1.5 times brighter, while 200 and
    // 150 divide its brightness by 2 and 1.5.
    QPalette p(colour(QStringLiteral("button-text")), button, button.lighter(150), button.darker(200),
               button.darker(150), colour(QStringLiteral("text")), colour(QStringLiteral("highlighted-text")),
               colour(QStringLiteral("base")), colour(QStringLiteral("window")));
    p.setColor(QPalette::WindowText, colour(QStringLiteral("window-text")));
    p.setColor(QPalette::AlternateBase, colour(QStringLiteral("alternate-base")));
    p.setColor(QPalette::Highlight, colour(QStringLiteral("highlight")));
    p.setColor(QPalette::HighlightedText, colour(QStringLiteral("highlighted-text")));
    p.setColor(QPalette::Link, colour(QStringLiteral("link")));
    p.setColor(QPalette::LinkVisited, colour(QStringLiteral("link")));
    p.setColor(QPalette::ToolTipBase, colour(QStringLiteral("tooltip-base")));
    p.setColor(QPalette::ToolTipText, colour(QStringLiteral("tooltip-text")));
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Must follow the calls above: setColor() without a group sets all groups, so an earlier
    // disabled colour would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, colour(QStringLiteral("highlight")).darker(160));
    return p;
}

const QStringList& requiredColours()
{
    static const QStringList names{
        QStringLiteral("window"),         QStringLiteral("window-text"),  QStringLiteral("base"),
        QStringLiteral("alternate-base"), QStringLiteral("text"),         QStringLiteral("button"),
        QStringLiteral("button-text"),    QStringLiteral("highlight"),    QStringLiteral("highlighted-text"),
        QStringLiteral("link"),           QStringLiteral("tooltip-base"), QStringLiteral("tooltip-text"),
        QStringLiteral("disabled-text"),
    };
    return names;
}

namespace {

// Each step below gives an empty text when it passes and why the skin is refused otherwise.

QString decodeText(const QByteArray& bytes, QString& text)
{
    // A text of exactly 1,048,576 bytes still passes; one byte more is refused.
    if (bytes.size() > maxSkinBytes) return QStringLiteral("файл слишком велик");
    // Stateless makes a character cut off at the end of the data an error, instead of keeping it
    // for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() means something only
    // afterwards.
    text = decode(bytes);
    if (decode.hasError()) return QStringLiteral("текст не в кодировке UTF-8");
    // trimmed() does not remove a byte order mark, so one left here would keep the first heading
    // from being recognised.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (text.contains(QChar(0))) return QStringLiteral("в тексте нулевой символ");
    return {};
}

// What the lines before [stylesheet] say.
struct SkinHead {
    Skin skin;
    // Empty until the key is read, which tells an absent format from a format of 0 and exposes a
    // repeated key.
    std::optional<int> format;
    bool seenSkin = false;
    bool seenColours = false;
    // Offset in the decoded text where the style sheet begins. Once set, it also stops
    // readSections().
    std::optional<qsizetype> sheetStart;
};

enum class Section { None, Skin, Colours };

QString readSkinKey(const QString& key, const QString& value, int lineNo, SkinHead& head)
{
    // The conditions also catch repeats: a second format or name falls through to the error at the
    // end, as does an empty name.
    if (key == QStringLiteral("format") && !head.format) {
        bool ok = false;
        head.format = value.toInt(&ok);
        if (!ok) return lineError(lineNo, QStringLiteral("номер формата не число"));
    } else if (key == QStringLiteral("name") && head.skin.name.isEmpty() && !value.isEmpty()) {
        head.skin.name = value;
    } else {
        return lineError(lineNo, QStringLiteral("неизвестный, пустой или повторный ключ %1").arg(key));
    }
    return {};
}

QString readColour(const QString& key, const QString& value, int lineNo, SkinHead& head)
{
    // Lower-case words joined by single hyphens: "tooltip-base" passes, "-base", "tooltip--base"
    // and "Base" do not.
    static const QRegularExpression keyForm(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    if (!keyForm.match(key).hasMatch() || head.skin.colours.contains(key))
        return lineError(lineNo, QStringLiteral("недопустимое или повторное имя цвета %1").arg(key));
    const auto colour = parseColour(value);
    if (!colour) return lineError(lineNo, QStringLiteral("цвет %1 не в виде #rrggbb").arg(key));
    head.skin.colours.insert(key, *colour);
    return {};
}

// A section heading; [stylesheet] ends the reading, its text starting at pos.
QString readHeading(const QString& line, int lineNo, qsizetype pos, Section& section, SkinHead& head)
{
    // Headings are compared exactly, so "[Skin]" is unknown. [skin] and [colours] may come in
    // either order, but each only once.
    if (line == QStringLiteral("[skin]") && !head.seenSkin) {
        section = Section::Skin;
        head.seenSkin = true;
    } else if (line == QStringLiteral("[colours]") && !head.seenColours) {
        section = Section::Colours;
        head.seenColours = true;
    } else if (line == QStringLiteral("[stylesheet]")) {
        head.sheetStart = pos;
    } else {
        return lineError(lineNo, QStringLiteral("неизвестный или повторный раздел %1").arg(line));
    }
    return {};
}

// Goes line by line until the style sheet begins or the text runs out. Whether enough was found is
// left to checkComplete().
QString readSections(const QString& text, SkinHead& head)
{
    Section section = Section::None;
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < text.size() && !head.sheetStart) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        const QString line = text.mid(pos, end - pos).trimmed();
        // Without a final newline this ends one past the text, which is why the offset handed to
        // readHeading() is clamped: "[stylesheet]" alone has 12 characters, pos becomes 13 and 12
        // is passed on.
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so error messages give the line an
        // editor shows.
        ++lineNo;

        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        QString why;
        if (line.startsWith(u'[')) {
            why = readHeading(line, lineNo, std::min(pos, text.size()), section, head);
        } else {
            const qsizetype eq = line.indexOf(u'=');
            // Refuses a line with no equals sign (-1) or nothing before it (0). Only the first
            // sign splits, so a value may contain others.
            if (eq <= 0 || section == Section::None)
                return lineError(lineNo, QStringLiteral("ожидалось «имя = значение» внутри раздела"));
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            why =
                section == Section::Skin ? readSkinKey(key, value, lineNo, head) : readColour(key, value, lineNo, head);
        }
        if (!why.isEmpty()) return why;
    }
    return {};
}

QString checkComplete(const SkinHead& head)
{
    if (!head.seenSkin || !head.format || head.skin.name.isEmpty())
        return QStringLiteral("нет раздела [skin] с форматом и именем");
    // Checked before the colours, so a skin of another format is refused for its format and not
    // for a colour it lacks.
    if (*head.format != skinFormat) return QStringLiteral("формат %1 не поддерживается").arg(*head.format);
    for (const QString& name : requiredColours()) {
        if (!head.skin.colours.contains(name)) return QStringLiteral("не задан цвет %1").arg(name);
    }
    if (!head.sheetStart) return QStringLiteral("нет раздела [stylesheet]");
    return {};
}

// The sheet must end in [end]: a file cut short between two rules would still read as a
// sheet, only with its last part missing.
QString takeSheet(const QString& text, qsizetype start, QString& sheet)
{
    // Multiline lets ^ and $ match at each line. Since $ stands before the \n, a Windows line end
    // leaves a \r that the pattern has to allow.
    static const QRegularExpression endLine(QStringLiteral("^[ \\t]*\\[end\\][ \\t]*\\r?$"),
                                            QRegularExpression::MultilineOption);
    const auto endMatch = endLine.match(text, start);
    if (!endMatch.hasMatch()) return QStringLiteral("файл обрывается: нет строки [end] после таблицы стилей");
    // After the first [end] line only blank lines and comments may follow; a second [end] is
    // refused too.
    for (const QString& rest : text.mid(endMatch.capturedEnd()).split(u'\n')) {
        const QString line = rest.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#') && !line.startsWith(u';'))
            return QStringLiteral("после строки [end] что-то ещё");
    }
    // Cut from the raw text, so the sheet keeps its own line breaks and the [end] line is left
    // out.
    sheet = text.mid(start, endMatch.capturedStart() - start);
    return {};
}

// Copies the text between placeholders and writes a colour for each one: with text set to #102030,
// "color: ${ text };" becomes "color: #102030;". An unknown or empty name refuses the skin.
QString resolveSheet(const QString& sheet, const QMap<QString, QColor>& colours, QString& resolved)
{
    static const QRegularExpression placeholder(QStringLiteral("\\$\\{([^}]*)\\}"));
    resolved.clear();
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        const QString key = m.captured(1).trimmed();
        if (!colours.contains(key)) return QStringLiteral("в таблице стилей неизвестный цвет ${%1}").arg(key);
        resolved += sheet.mid(last, m.capturedStart() - last);
        const QColor colour = colours.value(key);
        // An opaque colour is written as #rrggbb; any other keeps its alpha as #aarrggbb, the
        // order Qt reads back.
        resolved += colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
        last = m.capturedEnd();
    }
    resolved += sheet.mid(last);
    // The pattern needs a closing brace, so a "${" with none after it is not matched and would
    // otherwise stay in the sheet.
    if (resolved.contains(QStringLiteral("${"))) return QStringLiteral("в таблице стилей незакрытая подстановка ${");
    if (resolved.trimmed().isEmpty() || !bracesBalanced(resolved))
        return QStringLiteral("таблица стилей пуста или скобки не парные");
    return {};
}

SkinRead refused(const QString& why) { return {std::nullopt, why}; }

} // namespace

SkinRead parseSkin(const QByteArray& bytes)
{
    QString text;
    if (const QString why = decodeText(bytes, text); !why.isEmpty()) return refused(why);
    SkinHead head;
    if (const QString why = readSections(text, head); !why.isEmpty()) return refused(why);
    // Has to pass before the next step, which dereferences sheetStart without testing it.
    if (const QString why = checkComplete(head); !why.isEmpty()) return refused(why);
    QString sheet;
    if (const QString why = takeSheet(text, *head.sheetStart, sheet); !why.isEmpty()) return refused(why);
    // Writes straight into the skin. On failure the half-built head is dropped, so no partial
    // sheet gets out.
    if (const QString why = resolveSheet(sheet, head.skin.colours, head.skin.styleSheet); !why.isEmpty())
        return refused(why);
    return {std::move(head.skin), {}};
}

SkinRead loadSkinFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("не удалось открыть файл: %1").arg(file.errorString()));
    // Read one byte past the limit so an oversized file is noticed without reading it whole.
    const QByteArray bytes = file.read(maxSkinBytes + 1);
    // A failed read can return fewer bytes, so the error is checked before the data is taken for
    // the whole file.
    if (file.error() != QFileDevice::NoError)
        return refused(QStringLiteral("ошибка чтения файла: %1").arg(file.errorString()));
    return parseSkin(bytes);
}

QString skinFileName(const QString& name) { return name + skinSuffix; }

namespace {

// Finds one directory entry by name. An exact match wins; otherwise the first in name order that
// differs only in case is taken. With "Blue.vskin" and "blue.vskin" both present, each is still
// reachable by its exact spelling.
QString findEntry(const QDir& dir, const QString& wanted, QDir::Filters filters)
{
    // Accepts a single entry name only: a path, "." or ".." finds nothing.
    if (wanted.isEmpty() || wanted.contains(u'/') || wanted == QStringLiteral(".") || wanted == QStringLiteral(".."))
        return {};
    const QStringList entries = dir.entryList(filters | QDir::Hidden | QDir::System, QDir::Name);
    if (entries.contains(wanted)) return wanted;
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return entry;
    }
    return {};
}

} // namespace

// Tries the path as written, then rebuilds it part by part with the spelling found on disk. If the
// disk has skins/blue.vskin, "Skins/Blue.vskin" goes from "." to "./skins" to "./skins/blue.vskin"
// and returns as "skins/blue.vskin".
QString findIgnoringCase(const QString& path)
{
    if (path.isEmpty()) return {};
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (QFileInfo::exists(clean)) return clean;
    const QStringList parts = clean.split(u'/');
    QString current;
    qsizetype first = 0;
    if (clean.startsWith(u'/')) {
        current = QStringLiteral("/");
        first = 1;
    } else if (clean.startsWith(u':')) {
        // A resource path: Qt's resources are matched exactly anyway.
        return {};
    } else {
        current = QStringLiteral(".");
    }
    for (qsizetype i = first; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty()) continue;
        const QDir dir(current);
        const bool lastPart = i == parts.size() - 1;
        // cleanPath() can leave ".." at the front of a relative path, and findEntry() would reject
        // it, so it is passed through. Parts before the last must be directories; the last may be
        // a file as well.
        const QString found =
            part == QStringLiteral("..")
                ? part
                : findEntry(dir, part,
                            lastPart ? QDir::AllEntries | QDir::NoDotAndDotDot : QDir::Dirs | QDir::NoDotAndDotDot);
        if (found.isEmpty()) return {};
        current = dir.filePath(found);
    }
    return QDir::cleanPath(current);
}

QString findSkinFile(const QString& folder, const QString& name)
{
    // The folder may differ in case as well as the file. The name comes without its suffix, which
    // skinFileName() adds.
    const QString dirPath = findIgnoringCase(folder);
    if (dirPath.isEmpty() || !QFileInfo(dirPath).isDir()) return {};
    const QDir dir(dirPath);
    const QString entry = findEntry(dir, skinFileName(name), QDir::Files);
    return entry.isEmpty() ? QString() : dir.filePath(entry);
}

QString builtInSkinPath(const QString& name)
{
    // Until the resources are registered, the built-in folder lists nothing and each name would
    // seem unknown.
    initResources();
    const QString entry = findEntry(QDir(QStringLiteral(":/theme/skins")), skinFileName(name), QDir::Files);
    return entry.isEmpty() ? QString() : QStringLiteral(":/theme/skins/") + entry;
}

QStringList builtInSkinNames()
{
    initResources();
    QStringList names;
    for (const QString& entry : QDir(QStringLiteral(":/theme/skins")).entryList(QDir::Files, QDir::Name)) {
        // Drops the six characters of the suffix, so "dark.vskin" is listed as "dark", the form
        // builtInSkinPath() takes.
        if (entry.endsWith(skinSuffix, Qt::CaseInsensitive)) names << entry.chopped(skinSuffix.size());
    }
    return names;
}

} // namespace theme
