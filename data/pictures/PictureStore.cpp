#include "data/pictures/PictureStore.h"

#include "kit/picture/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

QString imageFolder() { return pictures::root() + QStringLiteral("/DATA/IMAGE"); }
QString slotFolder(int slot) { return imageFolder() + QStringLiteral("/%1").arg(slot); }

// A copy that holds the pictures' lock is replacing a file or two; far longer is a copy hung.
constexpr int lockWaitMs = 30000;

bool present(const QString& path) { return QFileInfo(path).isFile(); }

QByteArray versionOf(const QString& path) { return present(path) ? picture::fileVersion(path) : QByteArray(); }

std::size_t index(int slot)
{
    if (slot != 1 && slot != 2) throw kit::Error(QStringLiteral("Нет такого места для рисунка: %1.").arg(slot));
    return std::size_t(slot - 1);
}

class FileSave final : public PictureSave {
public:
    explicit FileSave(std::optional<qint64> id) : m_id(id) {}
    ~FileSave() override
    {
        for (const Slot& s : m_slots)
            if (!s.staged.isEmpty()) picture::discardStaged(s.staged);
    }

    void stage(int slot, const picture::Picture& picture, const std::optional<QByteArray>& read) override
    {
        Slot& s = m_slots[index(slot)];
        // An edit's failure names the file the user knows; a new record has none yet.
        const QString staged = picture::stageFile(slotFolder(slot), picture.toJpeg().jpegBytes(),
                                                  m_id ? FilePictureStore::slotFile(slot, *m_id) : QString());
        if (!s.staged.isEmpty()) picture::discardStaged(s.staged);
        s = Slot{staged, read, QString()};
    }

    // Takes the pictures' lock before the check and keeps it until the last staged slot is
    // published: another copy's save of the same slot waits for this one and then sees its picture.
    void commit(qint64 id) override
    {
        m_lock.reset();
        for (int slot = 1; slot <= 2; ++slot) {
            Slot& s = m_slots[index(slot)];
            if (s.staged.isEmpty()) continue;
            if (!m_lock) {
                m_lock = picture::lockFolder(imageFolder(), lockWaitMs);
                if (!m_lock)
                    throw kit::Error(QStringLiteral("Запись не сохранена: другая программа сейчас сохраняет рисунки "
                                                    "в папку «%1». Попробуйте сохранить ещё раз.")
                                         .arg(QDir::toNativeSeparators(imageFolder())));
            }
            const QString target = FilePictureStore::slotFile(slot, id);
            if (s.read && versionOf(target) != *s.read)
                throw kit::Error(
                    QStringLiteral("Запись не сохранена: другая программа изменила рисунок «%1» после того, "
                                   "как он был прочитан. Нажмите «Отмена» и откройте запись снова, чтобы "
                                   "увидеть новый рисунок.")
                        .arg(pictures::slotCaption(slot)));
            picture::checkReplaceable(target);
            s.target = target;
        }
    }

    void publish(int slot) override
    {
        Slot& s = m_slots[index(slot)];
        if (s.staged.isEmpty()) return;
        if (s.target.isEmpty() || !m_lock)
            throw kit::Error(QStringLiteral("Рисунок не сохранён: запись ещё не сохранена."));
        picture::publishFile(s.staged, s.target);
        s.staged.clear();
        if (!isStaged(1) && !isStaged(2)) m_lock.reset();
    }

    bool isStaged(int slot) const override { return !m_slots[index(slot)].staged.isEmpty(); }

private:
    struct Slot {
        QString staged;
        std::optional<QByteArray> read;
        QString target;
    };
    std::optional<qint64> m_id;
    std::array<Slot, 2> m_slots;
    std::unique_ptr<picture::FolderLock> m_lock;
};

// Shared, so that a read still running on a worker thread keeps the store it began with.
std::shared_ptr<PictureStore>& current()
{
    static std::shared_ptr<PictureStore> store;
    return store;
}

QString& rootFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString pictures::root() { return rootFolder(); }
void pictures::setRoot(const QString& folder) { rootFolder() = folder; }

QString pictures::slotPath(int slot, qint64 id)
{
    // A bare root keeps its own separator, so its paths start with two; the system reads them alike.
    return slotFolder(slot) + QStringLiteral("/%1.jpg").arg(id);
}

picture::Picture pictures::placeholder()
{
    static const picture::Picture card = picture::Picture::fromResource(QStringLiteral(":/picture/placeholder.jpg"));
    return card;
}

QString pictures::slotCaption(int slot)
{
    return index(slot) == 0 ? QStringLiteral("Внешний вид") : QStringLiteral("Распиновка");
}

QString FilePictureStore::slotFile(int slot, qint64 id)
{
    QString exact = pictures::slotPath(slot, id);
    if (present(exact)) return exact;
    // Eight spellings of the ending; the digits have no case. All capitals first, as Windows tools write it.
    static constexpr std::array<unsigned, 7> others = {7, 1, 2, 3, 4, 5, 6};
    const QString stem = exact.chopped(3);
    for (const unsigned mask : others) {
        QString name = stem;
        name += QChar(mask & 1 ? u'J' : u'j');
        name += QChar(mask & 2 ? u'P' : u'p');
        name += QChar(mask & 4 ? u'G' : u'g');
        if (present(name)) return name;
    }
    return exact;
}

SlotPicture FilePictureStore::load(int slot, qint64 id) const
{
    const QString path = slotFile(slot, id);
    // Taken before the read: a change while reading shows later as a conflict, never the reverse.
    const QByteArray version = versionOf(path);
    if (version.isEmpty()) return {pictures::placeholder(), version};
    try {
        return {picture::Picture::loadFromFile(path), version};
    } catch (const kit::Error& e) {
        // Told by the slot and its file, which the reason alone does not always name.
        const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        const QString why = e.text();
        throw kit::Error(why.contains(file)
                             ? QStringLiteral("Рисунок «%1» не прочитан. %2").arg(pictures::slotCaption(slot), why)
                             : QStringLiteral("Рисунок «%1» не прочитан из файла \"%2\". %3")
                                   .arg(pictures::slotCaption(slot), file, why));
    }
}

QByteArray FilePictureStore::version(int slot, qint64 id) const { return versionOf(slotFile(slot, id)); }

std::unique_ptr<PictureSave> FilePictureStore::beginSave(std::optional<qint64> id)
{
    return std::make_unique<FileSave>(id);
}

void FilePictureStore::remove(int slot, qint64 id)
{
    const QString path = slotFile(slot, id);
    if (present(path)) QFile::remove(path);
}

void FilePictureStore::sweepAbandoned()
{
    for (int slot = 1; slot <= 2; ++slot) picture::sweepAbandoned(slotFolder(slot));
}

std::shared_ptr<PictureStore> pictures::sharedStore()
{
    if (!current()) current() = std::make_shared<FilePictureStore>();
    return current();
}

PictureStore& pictures::store() { return *pictures::sharedStore(); }

void pictures::setStore(std::unique_ptr<PictureStore> store) { current() = std::move(store); }

SlotPicture pictures::load(int slot, qint64 id) { return pictures::store().load(slot, id); }
std::unique_ptr<PictureSave> pictures::beginSave(std::optional<qint64> id) { return pictures::store().beginSave(id); }
void pictures::remove(int slot, qint64 id) { pictures::store().remove(slot, id); }
void pictures::sweepAbandoned() { pictures::store().sweepAbandoned(); }
