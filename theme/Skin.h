#pragma once
#include <QColor>
#include <QMap>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace theme {

// A skin as read from its file: named colours and the style sheet with every ${colour}
// already replaced.
struct Skin {
    QString name;
    QMap<QString, QColor> colours;
    QString styleSheet;

    // An invalid colour for a name the skin does not define.
    QColor colour(const QString& key) const;
    QPalette palette() const;
};

// The colours every skin must define; the palette is built from them.
const QStringList& requiredColours();

// A skin read from its file, or why there is none (in Russian, for the user).
struct SkinRead {
    std::optional<Skin> skin;
    QString error;

    explicit operator bool() const { return skin.has_value(); }
};

// Reads a skin from the text of its file; anything malformed gives no skin.
SkinRead parseSkin(const QByteArray& bytes);
SkinRead loadSkinFile(const QString& path);

// The skin file name for a skin name.
QString skinFileName(const QString& name);

// The path of an existing file or folder, found with each folder and file name compared
// without regard to letter case; empty when there is none.
QString findIgnoringCase(const QString& path);

// The skin file of that name in the folder (both found without regard to case), or empty.
QString findSkinFile(const QString& folder, const QString& name);

// The resource path of the built-in copy of a skin, or empty when there is none.
QString builtInSkinPath(const QString& name);
QStringList builtInSkinNames();

} // namespace theme
