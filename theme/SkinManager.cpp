/*
 * Dresses the whole application in one skin at a time and gives the earlier look back afterwards.
 * load() fills the manager's own skin, source and error fields, apply() puts that skin on the
 * application and release() takes it off. One static record, shared by the managers, says who owns
 * the look and keeps what was there before. load() has to succeed before apply(), which uses
 * m_skin without checking it.
 */
#include "theme/SkinManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include "theme/Resources.h"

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
    // A QPointer reads as null once its manager is destroyed, so a later apply() cannot follow a
    // dangling pointer.
    QPointer<SkinManager> owner;
    // Filled by the first apply() and emptied by the owner's release().
    std::optional<Original> original;
};

State& state()
{
    static State s;
    return s;
}

// Takes off one suffix, matched with case: "Dark (internal)" gives "Dark", and a plain "Dark"
// comes back unchanged.
QString stripInternal(const QString& name)
{
    const QString suffix = SkinManager::internalSuffix();
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

} // namespace

SkinManager::SkinManager(QObject* parent) : QObject(parent) { initResources(); }

SkinManager::~SkinManager()
{
    // A manager displaced by another has m_active false, so destroying it leaves the other's skin
    // on.
    if (m_active) release();
}

QString SkinManager::internalSuffix() { return QStringLiteral(" (internal)"); }

QString SkinManager::applicationSkinDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Data");
}

QString SkinManager::name() const { return m_active && m_internal ? m_name + internalSuffix() : m_name; }

void SkinManager::setName(const QString& name)
{
    // Setting back what name() reported must name the same skin.
    m_name = stripInternal(name.trimmed());
    // While off this does nothing: the new name is looked up at the next switch-on.
    reload();
    emit skinChanged();
}

void SkinManager::reload()
{
    // Taken anew whenever the name or the folder changes while on.
    if (!m_active) return;
    // load() has already dropped the old skin, so one of the two branches below must follow to
    // keep the application in step.
    load();
    if (m_skin) apply();
    else setActive(false);
}

QString SkinManager::skinDirectory() const { return m_folder; }

void SkinManager::setSkinDirectory(const QString& folder)
{
    m_folder = folder;
    if (m_active) {
        reload();
        emit skinChanged();
    }
}

bool SkinManager::active() const { return m_active; }

void SkinManager::setActive(bool on)
{
    if (on) {
        // Switching on while already on reads the skin again; if that fails, the skin worn until
        // now comes off too.
        load();
        if (!m_skin) {
            if (m_active) {
                release();
                m_active = false;
                emit activeChanged(false);
            }
            return;
        }
        apply();
        // activeChanged marks a real change of state, while skinChanged follows each successful
        // switch-on.
        if (!m_active) {
            m_active = true;
            emit activeChanged(true);
        }
        emit skinChanged();
    } else if (m_active) {
        release();
        m_active = false;
        m_skin.reset();
        emit activeChanged(false);
        emit skinChanged();
    }
}

bool SkinManager::isInternal() const { return m_active && m_internal; }

QString SkinManager::sourcePath() const { return m_active ? m_source : QString(); }

QString SkinManager::lastError() const { return m_lastError; }

// The pointer leads into m_skin, so the next load() or switch-off invalidates it.
const Skin* SkinManager::skin() const { return m_active && m_skin ? &*m_skin : nullptr; }

void SkinManager::load()
{
    // apply() handed out the address of m_skin, so it is withdrawn before reset() destroys the
    // skin.
    if (state().owner == this) setActiveSkin(nullptr);
    m_lastError.clear();
    m_skin.reset();
    m_internal = false;
    m_source.clear();
    if (m_name.isEmpty()) {
        m_lastError = QStringLiteral("Не задано имя оформления.");
        return;
    }

    const QString file = m_folder.isEmpty() ? QString() : findSkinFile(m_folder, m_name);
    if (!file.isEmpty()) {
        SkinRead loaded = loadSkinFile(file);
        // The name inside the file must match too: a file found for "Dark" that calls itself
        // "Light" counts as damaged.
        if (loaded && loaded.skin->name.compare(m_name, Qt::CaseInsensitive) != 0) {
            loaded.error = QStringLiteral("в файле оформление «%1»").arg(loaded.skin->name);
            loaded.skin.reset();
        }
        if (loaded) {
            m_skin = std::move(loaded.skin);
            m_source = file;
            return;
        }
        m_lastError = QStringLiteral("Файл оформления «%1» повреждён (%2); используется встроенная копия.")
                          .arg(QDir::toNativeSeparators(file), loaded.error);
        qWarning("%s", qUtf8Printable(m_lastError));
    }

    const QString builtIn = builtInSkinPath(m_name);
    if (builtIn.isEmpty()) {
        m_lastError = QStringLiteral("Оформление «%1» не найдено.").arg(m_name);
        return;
    }
    SkinRead builtInRead = loadSkinFile(builtIn);
    m_skin = std::move(builtInRead.skin);
    if (!m_skin) {
        // Only a broken build gets here; say so rather than wear half a skin.
        m_lastError = QStringLiteral("Встроенное оформление «%1» повреждено (%2).").arg(m_name, builtInRead.error);
        return;
    }
    m_internal = true;
    m_source = builtIn;
}

void SkinManager::apply()
{
    State& s = state();
    if (s.owner && s.owner != this && s.owner->m_active) {
        // Another manager's skin gives way; the original look stays the one saved first.
        SkinManager* previous = s.owner;
        // The flags change before the signals, so slots see the other manager already off. Its
        // release() is not called, as that would restore and discard the saved look.
        previous->m_active = false;
        previous->m_skin.reset();
        emit previous->activeChanged(false);
        emit previous->skinChanged();
    }
    if (!s.original) {
        Original o;
        o.palette = QApplication::palette();
        o.styleSheet = qApp->styleSheet();
        // While a sheet is set, style() is the sheet's wrapper, which has no name.
        if (!o.styleSheet.isEmpty()) qApp->setStyleSheet(QString());
        o.styleName = QApplication::style()->name();
        s.original = o;
    }
    s.owner = this;
    setActiveSkin(&*m_skin);

    // Style first: setting it resets the palette to the style's own.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(m_skin->palette());
    qApp->setStyleSheet(m_skin->styleSheet);
    emit Appearance::instance()->changed();
}

void SkinManager::release()
{
    State& s = state();
    // A manager that has lost ownership has nothing to undo.
    if (s.owner != this) return;
    s.owner = nullptr;
    setActiveSkin(nullptr);
    // qApp is null when a manager outlives the application object.
    if (s.original && qApp) {
        qApp->setStyleSheet(s.original->styleSheet);
        if (!s.original->styleName.isEmpty()) {
            if (QStyle* style = QStyleFactory::create(s.original->styleName)) QApplication::setStyle(style);
        }
        // The palette goes last here as well, because setStyle() would replace it.
        QApplication::setPalette(s.original->palette);
    }
    s.original.reset();
    emit Appearance::instance()->changed();
}

} // namespace theme
