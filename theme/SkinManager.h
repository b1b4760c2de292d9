#pragma once
#include <QObject>
#include <QString>
#include <optional>

#include "theme/Appearance.h"
#include "theme/Skin.h"

namespace theme {

// Puts a skin on the whole application: the Fusion style, the skin's palette and its style
// sheet, so windows made later wear it too. The skin of the name is read from the skin
// folder when the folder holds one (folder and file found without regard to case), else the
// built-in copy is used and name() reads "<name> (internal)". A damaged file in the folder
// also falls back to the built-in copy; lastError() then says what was wrong.
// Switching off gives the application back the palette, style and style sheet it had.
class SkinManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY skinChanged)
    Q_PROPERTY(QString skinDirectory READ skinDirectory WRITE setSkinDirectory)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit SkinManager(QObject* parent = nullptr);
    ~SkinManager() override;

    QString name() const;
    void setName(const QString& name);

    QString skinDirectory() const;
    void setSkinDirectory(const QString& folder);

    // True only while this manager's skin is on the application; switching on a name that
    // exists neither in the folder nor built in leaves it false (see lastError()).
    bool active() const;
    void setActive(bool on);

    // True when the skin in use is the built-in copy.
    bool isInternal() const;
    // The file the skin in use came from (a resource path for the built-in copy).
    QString sourcePath() const;
    // Why the last switch-on did not use the folder's file or failed; empty when it did not.
    QString lastError() const;

    // The skin in use, or nullptr while off.
    const Skin* skin() const;

    // The suffix name() gets for the built-in copy.
    static QString internalSuffix();
    // Where the program keeps its skins: "<application folder>/Data" (found as DATA, data ...).
    static QString applicationSkinDirectory();

signals:
    void activeChanged(bool active);
    void skinChanged();

private:
    void reload();
    void load();
    void apply();
    void release();

    QString m_name;
    QString m_folder;
    bool m_active = false;
    bool m_internal = false;
    QString m_source;
    QString m_lastError;
    std::optional<Skin> m_skin;
};

} // namespace theme
