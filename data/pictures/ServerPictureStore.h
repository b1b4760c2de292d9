#pragma once
#include "data/pictures/PictureStore.h"

namespace db {
class Connection;
}

// Pictures of a server catalogue: rows of its table `image` (id, slot, JPEG bytes as saved),
// written inside the record's own transaction, so a record and its pictures go in together and
// one backup of the server holds both.
class ServerPictureStore : public PictureStore {
public:
    explicit ServerPictureStore(db::Connection& connection) : m_connection(connection) {}
    SlotPicture load(int slot, qint64 id) const override;
    QByteArray version(int slot, qint64 id) const override;
    // The connection belongs to the window's thread.
    bool readsOnAnyThread() const override { return false; }
    std::unique_ptr<PictureSave> beginSave(std::optional<qint64> id) override;
    void remove(int slot, qint64 id) override;

private:
    db::Connection& m_connection;
};

// The store that belongs with a connected catalogue: the server's table for a server, the slot
// files otherwise.
namespace pictures {
std::unique_ptr<PictureStore> storeFor(db::Connection& connection);
}
