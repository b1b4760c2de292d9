/*
 * Stores the pictures of records as rows of the table `image` and picks the store that suits a
 * connection. Reading returns the picture together with the server's md5 of its bytes; stage takes
 * such a digest back as `read`, and commit compares it with the row to notice a change made in
 * between. Saving has two steps: stage turns a picture into JPEG bytes in memory, and commit
 * writes the staged slots through the connection's engine, neither opening nor ending a
 * transaction itself.
 */
#include "data/pictures/ServerPictureStore.h"

#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"

#include <array>

namespace {

// Slot 1 becomes 0 and slot 2 becomes 1; any other number throws, so some callers use it purely as
// a range check and drop the result.
std::size_t index(int slot)
{
    if (slot != 1 && slot != 2) throw kit::Error(QStringLiteral("Нет такого места для рисунка: %1.").arg(slot));
    return std::size_t(slot - 1);
}

// The server's digest of the stored bytes; empty where the slot holds no picture.
QByteArray storedVersion(db::Engine& e, int slot, qint64 id, bool lock)
{
    // With `lock` the row stays locked until the transaction ends, so a picture that passed the
    // comparison in commit cannot be replaced before the write that follows it.
    auto st = e.prepare(QStringLiteral("SELECT md5(jpeg) FROM image WHERE id = ?1 AND slot = ?2")
                        + (lock ? QStringLiteral(" FOR UPDATE") : QString()));
    st->bind(1, db::Value::integer(id));
    st->bind(2, db::Value::integer(slot));
    if (!st->step()) return QByteArray();
    const auto t = st->text(0);
    return QByteArray(t.data(), qsizetype(t.size()));
}

class ServerSave final : public PictureSave {
public:
    explicit ServerSave(db::Connection& c) : m_connection(c) {}

    // Encodes at once, so commit is left with database work only; staging a slot again replaces
    // what it held. No `read` means the slot is overwritten without a check, while an empty one
    // means it held no picture when read and must still hold none.
    void stage(int slot, const picture::Picture& picture, const std::optional<QByteArray>& read) override
    {
        Slot& s = m_slots[index(slot)];
        s.jpeg = picture.toJpeg().jpegBytes();
        s.read = read;
        s.staged = true;
    }

    // Runs inside the record's transaction: the pictures are stored with it or not at all.
    void commit(qint64 id) override
    {
        db::Engine& e = m_connection.engine();
        for (int slot = 1; slot <= 2; ++slot) {
            const Slot& s = m_slots[index(slot)];
            if (!s.staged) continue;
            if (s.read && storedVersion(e, slot, id, true) != *s.read)
                throw kit::Error(
                    QStringLiteral("Запись не сохранена: другая программа изменила рисунок «%1» после того, "
                                   "как он был прочитан. Нажмите «Отмена» и откройте запись снова, чтобы "
                                   "увидеть новый рисунок.")
                        .arg(pictures::slotCaption(slot)));
            // Bytes travel as hexadecimal text: the engine's values carry no binary kind.
            auto st = e.prepare(QStringLiteral("INSERT INTO image (id, slot, jpeg) VALUES (?1, ?2, decode(?3, 'hex')) "
                                               "ON CONFLICT (id, slot) DO UPDATE SET jpeg = EXCLUDED.jpeg"));
            st->bind(1, db::Value::integer(id));
            st->bind(2, db::Value::integer(slot));
            // Two digits a byte: the bytes FF D8 travel as "ffd8", and decode turns them back into
            // two bytes. The upsert serves a first picture and a replacement alike.
            st->bind(3, db::Value::text(QString::fromLatin1(s.jpeg.toHex())));
            st->step();
        }
    }

    // Commit leaves the staged mark set, so isStaged stays true until this clears it; no picture
    // data moves here.
    void publish(int slot) override { m_slots[index(slot)].staged = false; }
    bool isStaged(int slot) const override { return m_slots[index(slot)].staged; }

private:
    struct Slot {
        QByteArray jpeg;
        std::optional<QByteArray> read;
        bool staged = false;
    };
    db::Connection& m_connection;
    std::array<Slot, 2> m_slots;
};

} // namespace

SlotPicture ServerPictureStore::load(int slot, qint64 id) const
{
    index(slot);
    db::Engine& e = m_connection.engine();
    // Bytes and digest come from one statement, so they describe the same state of the row.
    auto st = e.prepare(QStringLiteral("SELECT jpeg, md5(jpeg) FROM image WHERE id = ?1 AND slot = ?2"));
    st->bind(1, db::Value::integer(id));
    st->bind(2, db::Value::integer(slot));
    // An empty slot gives the placeholder with an empty version, the same value storedVersion
    // returns for a missing row, so the two compare equal.
    if (!st->step()) return {pictures::placeholder(), QByteArray()};
    // bytea comes as text in the server's hex form: "\x" and two digits a byte.
    const auto hex = st->text(0);
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex.data(), qsizetype(hex.size())).mid(2));
    const auto v = st->text(1);
    return {picture::Picture::fromJpegBytes(bytes), QByteArray(v.data(), qsizetype(v.size()))};
}

QByteArray ServerPictureStore::version(int slot, qint64 id) const
{
    index(slot);
    return storedVersion(m_connection.engine(), slot, id, false);
}

// The id is ignored here, since commit is given the one to store under.
std::unique_ptr<PictureSave> ServerPictureStore::beginSave(std::optional<qint64>)
{
    return std::make_unique<ServerSave>(m_connection);
}

void ServerPictureStore::remove(int slot, qint64 id)
{
    // Outside the try, so a wrong slot number still throws although a failed delete does not.
    index(slot);
    try {
        auto st = m_connection.engine().prepare(QStringLiteral("DELETE FROM image WHERE id = ?1 AND slot = ?2"));
        st->bind(1, db::Value::integer(id));
        st->bind(2, db::Value::integer(slot));
        st->step();
    } catch (const kit::Error&) {
        // As with a slot file that cannot be removed: the record is gone, the picture is unreachable.
    }
}

// The server store keeps a reference to the connection, which must therefore outlive it; the file
// store takes nothing from it.
std::unique_ptr<PictureStore> pictures::storeFor(db::Connection& connection)
{
    if (connection.isServer()) return std::make_unique<ServerPictureStore>(connection);
    return std::make_unique<FilePictureStore>();
}
