#include "theme/SkinManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include "theme/Resources.h"
#include "theme/Theme.h"

namespace theme {

namespace {

// What the application wore before the first skin went on; one copy for every manager,
// since they all dress the same application.
struct Original {
    QPalette palette;
    QString styleName;
    QString styleSheet;
};

struct State {
    QPointer<SkinManager> owner;
    const Skin* skin = nullptr;
    std::optional<Original> original;
};

State& state()
{
    static State s;
    return s;
}

QString stripInternal(const QString& name)
{
    const QString suffix = SkinManager::internalSuffix();
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

} // namespace

Appearance* Appearance::instance()
{
    static Appearance* one = new Appearance;
    return one;
}

const Skin* activeSkin()
{
    return state().skin;
}

SkinManager::SkinManager(QObject* parent) : QObject(parent)
{
    initResources();
}

SkinManager::~SkinManager()
{
    if (active_)
        release();
}

QString SkinManager::internalSuffix()
{
    return QStringLiteral(" (internal)");
}

QString SkinManager::applicationSkinDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Data");
}

QString SkinManager::name() const
{
    return active_ && internal_ ? name_ + internalSuffix() : name_;
}

void SkinManager::setName(const QString& name)
{
    // Setting back what name() reported must name the same skin.
    name_ = stripInternal(name.trimmed());
    reload();
    emit skinChanged();
}

void SkinManager::reload()
{
    // Taken anew whenever the name or the folder changes while on.
    if (!active_)
        return;
    load();
    if (skin_)
        apply();
    else
        setActive(false);
}

QString SkinManager::skinDirectory() const
{
    return folder_;
}

void SkinManager::setSkinDirectory(const QString& folder)
{
    folder_ = folder;
    if (active_) {
        reload();
        emit skinChanged();
    }
}

bool SkinManager::active() const
{
    return active_;
}

void SkinManager::setActive(bool on)
{
    if (on) {
        load();
        if (!skin_) {
            if (active_) {
                release();
                active_ = false;
                emit activeChanged(false);
            }
            return;
        }
        apply();
        if (!active_) {
            active_ = true;
            emit activeChanged(true);
        }
        emit skinChanged();
    } else if (active_) {
        release();
        active_ = false;
        skin_.reset();
        emit activeChanged(false);
        emit skinChanged();
    }
}

bool SkinManager::isInternal() const
{
    return active_ && internal_;
}

QString SkinManager::sourcePath() const
{
    return active_ ? source_ : QString();
}

QString SkinManager::lastError() const
{
    return lastError_;
}

const Skin* SkinManager::skin() const
{
    return active_ && skin_ ? &*skin_ : nullptr;
}

void SkinManager::load()
{
    if (state().owner == this)
        state().skin = nullptr;
    lastError_.clear();
    skin_.reset();
    internal_ = false;
    source_.clear();
    if (name_.isEmpty()) {
        lastError_ = QStringLiteral("Не задано имя оформления.");
        return;
    }

    const QString file = folder_.isEmpty() ? QString() : findSkinFile(folder_, name_);
    if (!file.isEmpty()) {
        SkinRead loaded = loadSkinFile(file);
        if (loaded && loaded.skin->name.compare(name_, Qt::CaseInsensitive) != 0) {
            loaded.error = QStringLiteral("в файле оформление «%1»").arg(loaded.skin->name);
            loaded.skin.reset();
        }
        if (loaded) {
            skin_ = std::move(loaded.skin);
            source_ = file;
            return;
        }
        lastError_ = QStringLiteral("Файл оформления «%1» повреждён (%2); используется встроенная копия.")
                         .arg(QDir::toNativeSeparators(file), loaded.error);
        qWarning("%s", qUtf8Printable(lastError_));
    }

    const QString builtIn = builtInSkinPath(name_);
    if (builtIn.isEmpty()) {
        lastError_ = QStringLiteral("Оформление «%1» не найдено.").arg(name_);
        return;
    }
    SkinRead builtInRead = loadSkinFile(builtIn);
    skin_ = std::move(builtInRead.skin);
    if (!skin_) {
        // Only a broken build gets here; say so rather than wear half a skin.
        lastError_ = QStringLiteral("Встроенное оформление «%1» повреждено (%2).").arg(name_, builtInRead.error);
        return;
    }
    internal_ = true;
    source_ = builtIn;
}

void SkinManager::apply()
{
    State& s = state();
    if (s.owner && s.owner != this && s.owner->active_) {
        // Another manager's skin gives way; the original look stays the one saved first.
        SkinManager* previous = s.owner;
        previous->active_ = false;
        previous->skin_.reset();
        emit previous->activeChanged(false);
        emit previous->skinChanged();
    }
    if (!s.original) {
        Original o;
        o.palette = QApplication::palette();
        o.styleSheet = qApp->styleSheet();
        // While a sheet is set, style() is the sheet's wrapper, which has no name.
        if (!o.styleSheet.isEmpty())
            qApp->setStyleSheet(QString());
        o.styleName = QApplication::style()->name();
        s.original = o;
    }
    s.owner = this;
    s.skin = &*skin_;

    // Style first: setting it resets the palette to the style's own.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(skin_->palette());
    qApp->setStyleSheet(skin_->styleSheet);
    refreshOwnColours();
    emit Appearance::instance()->changed();
}

void SkinManager::release()
{
    State& s = state();
    if (s.owner != this)
        return;
    s.owner = nullptr;
    s.skin = nullptr;
    if (s.original && qApp) {
        qApp->setStyleSheet(s.original->styleSheet);
        if (!s.original->styleName.isEmpty()) {
            if (QStyle* style = QStyleFactory::create(s.original->styleName))
                QApplication::setStyle(style);
        }
        QApplication::setPalette(s.original->palette);
    }
    s.original.reset();
    refreshOwnColours();
    emit Appearance::instance()->changed();
}

} // namespace theme
