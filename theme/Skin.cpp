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

QString lineError(int line, const QString& what)
{
    return QStringLiteral("строка %1: %2").arg(line).arg(what);
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Strict on purpose: QColor accepts names and odd forms that a hand-edited file should not rely on.
std::optional<QColor> parseColour(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QColor c = QColor::fromString(text);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

// Braces outside comments and quoted strings must pair up, or Qt drops the sheet silently.
bool bracesBalanced(const QString& qss)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < qss.size(); ++i) {
        const QChar c = qss[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'/' && i + 1 < qss.size() && qss[i + 1] == u'*') {
            const qsizetype end = qss.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 1;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth < 0)
                return false;
        }
    }
    return depth == 0 && quote.isNull();
}

} // namespace

QColor Skin::colour(const QString& key) const
{
    return colours.value(key);
}

QPalette Skin::palette() const
{
    const QColor button = colour(QStringLiteral("button"));
    const QColor disabled = colour(QStringLiteral("disabled-text"));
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

std::optional<Skin> parseSkin(const QByteArray& bytes, QString* error)
{
    if (bytes.size() > maxSkinBytes) {
        fail(error, QStringLiteral("файл слишком велик"));
        return std::nullopt;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) {
        fail(error, QStringLiteral("текст не в кодировке UTF-8"));
        return std::nullopt;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.contains(QChar(0))) {
        fail(error, QStringLiteral("в тексте нулевой символ"));
        return std::nullopt;
    }

    enum class Section { None, Skin, Colours };
    Section section = Section::None;
    Skin skin;
    std::optional<int> format;
    bool seenSkin = false, seenColours = false;
    std::optional<qsizetype> sheetStart;
    static const QRegularExpression keyForm(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));

    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end + 1;
        ++lineNo;

        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (line == QStringLiteral("[skin]") && !seenSkin) {
                section = Section::Skin;
                seenSkin = true;
            } else if (line == QStringLiteral("[colours]") && !seenColours) {
                section = Section::Colours;
                seenColours = true;
            } else if (line == QStringLiteral("[stylesheet]")) {
                sheetStart = std::min(pos, text.size());
                break;
            } else {
                fail(error, lineError(lineNo, QStringLiteral("неизвестный или повторный раздел %1").arg(line)));
                return std::nullopt;
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section == Section::None) {
            fail(error, lineError(lineNo, QStringLiteral("ожидалось «имя = значение» внутри раздела")));
            return std::nullopt;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == Section::Skin) {
            if (key == QStringLiteral("format") && !format) {
                bool ok = false;
                format = value.toInt(&ok);
                if (!ok) {
                    fail(error, lineError(lineNo, QStringLiteral("номер формата не число")));
                    return std::nullopt;
                }
            } else if (key == QStringLiteral("name") && skin.name.isEmpty() && !value.isEmpty()) {
                skin.name = value;
            } else {
                fail(error, lineError(lineNo, QStringLiteral("неизвестный, пустой или повторный ключ %1").arg(key)));
                return std::nullopt;
            }
        } else {
            if (!keyForm.match(key).hasMatch() || skin.colours.contains(key)) {
                fail(error, lineError(lineNo, QStringLiteral("недопустимое или повторное имя цвета %1").arg(key)));
                return std::nullopt;
            }
            const auto colour = parseColour(value);
            if (!colour) {
                fail(error, lineError(lineNo, QStringLiteral("цвет %1 не в виде #rrggbb").arg(key)));
                return std::nullopt;
            }
            skin.colours.insert(key, *colour);
        }
    }

    if (!seenSkin || !format || skin.name.isEmpty()) {
        fail(error, QStringLiteral("нет раздела [skin] с форматом и именем"));
        return std::nullopt;
    }
    if (*format != skinFormat) {
        fail(error, QStringLiteral("формат %1 не поддерживается").arg(*format));
        return std::nullopt;
    }
    for (const QString& name : requiredColours()) {
        if (!skin.colours.contains(name)) {
            fail(error, QStringLiteral("не задан цвет %1").arg(name));
            return std::nullopt;
        }
    }
    if (!sheetStart) {
        fail(error, QStringLiteral("нет раздела [stylesheet]"));
        return std::nullopt;
    }

    // The sheet must end in [end]: a file cut short between two rules would still read as a
    // sheet, only with its last part missing.
    static const QRegularExpression endLine(QStringLiteral("^[ \\t]*\\[end\\][ \\t]*\\r?$"),
                                            QRegularExpression::MultilineOption);
    const auto endMatch = endLine.match(text, *sheetStart);
    if (!endMatch.hasMatch()) {
        fail(error, QStringLiteral("файл обрывается: нет строки [end] после таблицы стилей"));
        return std::nullopt;
    }
    for (const QString& rest : text.mid(endMatch.capturedEnd()).split(u'\n')) {
        const QString line = rest.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#') && !line.startsWith(u';')) {
            fail(error, QStringLiteral("после строки [end] что-то ещё"));
            return std::nullopt;
        }
    }
    const QString sheet = text.mid(*sheetStart, endMatch.capturedStart() - *sheetStart);
    static const QRegularExpression placeholder(QStringLiteral("\\$\\{([^}]*)\\}"));
    QString resolved;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        const QString key = m.captured(1).trimmed();
        if (!skin.colours.contains(key)) {
            fail(error, QStringLiteral("в таблице стилей неизвестный цвет ${%1}").arg(key));
            return std::nullopt;
        }
        resolved += sheet.mid(last, m.capturedStart() - last);
        resolved += skin.colours.value(key).name(skin.colours.value(key).alpha() == 255 ? QColor::HexRgb
                                                                                        : QColor::HexArgb);
        last = m.capturedEnd();
    }
    resolved += sheet.mid(last);
    if (resolved.contains(QStringLiteral("${"))) {
        fail(error, QStringLiteral("в таблице стилей незакрытая подстановка ${"));
        return std::nullopt;
    }
    if (resolved.trimmed().isEmpty() || !bracesBalanced(resolved)) {
        fail(error, QStringLiteral("таблица стилей пуста или скобки не парные"));
        return std::nullopt;
    }
    skin.styleSheet = resolved;
    return skin;
}

std::optional<Skin> loadSkinFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("не удалось открыть файл: %1").arg(file.errorString()));
        return std::nullopt;
    }
    // Read one byte past the limit so an oversized file is noticed without reading it whole.
    const QByteArray bytes = file.read(maxSkinBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        fail(error, QStringLiteral("ошибка чтения файла: %1").arg(file.errorString()));
        return std::nullopt;
    }
    return parseSkin(bytes, error);
}

QString skinFileName(const QString& name)
{
    return name + skinSuffix;
}

namespace {

QString findEntry(const QDir& dir, const QString& wanted, QDir::Filters filters)
{
    if (wanted.isEmpty() || wanted.contains(u'/') || wanted == QStringLiteral(".") || wanted == QStringLiteral(".."))
        return {};
    const QStringList entries = dir.entryList(filters | QDir::Hidden | QDir::System, QDir::Name);
    if (entries.contains(wanted))
        return wanted;
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

} // namespace

QString findIgnoringCase(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (QFileInfo::exists(clean))
        return clean;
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
        if (part.isEmpty())
            continue;
        const QDir dir(current);
        const bool lastPart = i == parts.size() - 1;
        const QString found = part == QStringLiteral("..")
                                  ? part
                                  : findEntry(dir, part, lastPart ? QDir::AllEntries | QDir::NoDotAndDotDot
                                                                  : QDir::Dirs | QDir::NoDotAndDotDot);
        if (found.isEmpty())
            return {};
        current = dir.filePath(found);
    }
    return QDir::cleanPath(current);
}

QString findSkinFile(const QString& folder, const QString& name)
{
    const QString dirPath = findIgnoringCase(folder);
    if (dirPath.isEmpty() || !QFileInfo(dirPath).isDir())
        return {};
    const QDir dir(dirPath);
    const QString entry = findEntry(dir, skinFileName(name), QDir::Files);
    return entry.isEmpty() ? QString() : dir.filePath(entry);
}

QString builtInSkinPath(const QString& name)
{
    initResources();
    const QString entry = findEntry(QDir(QStringLiteral(":/theme/skins")), skinFileName(name), QDir::Files);
    return entry.isEmpty() ? QString() : QStringLiteral(":/theme/skins/") + entry;
}

QStringList builtInSkinNames()
{
    initResources();
    QStringList names;
    for (const QString& entry : QDir(QStringLiteral(":/theme/skins")).entryList(QDir::Files, QDir::Name)) {
        if (entry.endsWith(skinSuffix, Qt::CaseInsensitive))
            names << entry.chopped(skinSuffix.size());
    }
    return names;
}

} // namespace theme
