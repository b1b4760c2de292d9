#pragma once
#include "kit/picture/Picture.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// A slot's picture as it was read, and what the store held then, so that a later save can tell
// whether another program has changed it since.
struct SlotPicture {
    picture::Picture picture; // the placeholder where the slot holds none
    // Equal versions: the same stored picture (or none). Unset: not read from the store at all,
    // as for a new record.
    std::optional<QByteArray> version;
};

// One save of a record's pictures, in the order that never leaves a stored record without the
// pictures the user saved: stage each changed picture (before the record is written; a failure
// leaves everything as it was), commit (inside the record's transaction, once its id is known),
// publish (after it). From the commit's check to the last publish a file store holds a lock that
// every copy of the program takes, so of two saves of one slot the second sees the first's
// picture and is refused. Whatever is staged and not published is thrown away with this object,
// and its lock is let go.
class PictureSave {
public:
    virtual ~PictureSave() = default;
    // Encodes the picture as JPEG and makes it ready to go in. `read` is the version the user
    // started from; unset for a new record, whose slots are written whatever they hold.
    virtual void stage(int slot, const picture::Picture& picture, const std::optional<QByteArray>& read) = 0;
    // Refuses a staged slot that another program changed since it was read, or one another copy is
    // saving for longer than a save should take.
    virtual void commit(qint64 id) = 0;
    // The staged picture becomes the record's. May fail; may be called again after a failure.
    virtual void publish(int slot) = 0;
    virtual bool isStaged(int slot) const = 0;
};

// Where a catalogue keeps its pictures.
class PictureStore {
public:
    virtual ~PictureStore() = default;
    // Called from worker threads too (the preview reads both slots at once), unless
    // readsOnAnyThread() says no: a store on a connection of the window's thread.
    virtual SlotPicture load(int slot, qint64 id) const = 0;
    virtual bool readsOnAnyThread() const { return true; }
    // What load() would give as the version now; a store that can tell without reading the
    // picture says so cheaply here.
    virtual QByteArray version(int slot, qint64 id) const { return load(slot, id).version.value_or(QByteArray()); }
    // id: the record's, when it has one already (an edit); unset for a new record.
    virtual std::unique_ptr<PictureSave> beginSave(std::optional<qint64> id) = 0;
    // Called once the record is gone; a failure is ignored.
    virtual void remove(int slot, qint64 id) = 0;
    // Clears what saves killed half-way left behind; called when the catalogue opens.
    virtual void sweepAbandoned() {}
};

// Pictures as JPEG files in the slot folders under pictures::root().
class FilePictureStore : public PictureStore {
public:
    SlotPicture load(int slot, qint64 id) const override;
    QByteArray version(int slot, qint64 id) const override;
    std::unique_ptr<PictureSave> beginSave(std::optional<qint64> id) override;
    void remove(int slot, qint64 id) override;
    void sweepAbandoned() override;
    // The slot file that holds the record's picture: pictures::slotPath, or the same name in other letter
    // case where only that exists (pictures copied from a system that ignores case).
    static QString slotFile(int slot, qint64 id);
};

namespace pictures {

// The root of the picture folders: the working directory when the main window was created.
QString root();
void setRoot(const QString& folder);

// The slot file of a record as this program names it: root()/DATA/IMAGE/<slot>/<id>.jpg.
QString slotPath(int slot, qint64 id);

// The IMAGE NOT FOUND card that stands in for a missing picture; every call gives a copy.
picture::Picture placeholder();

// The catalogue's store (files unless another was set); the windows reach pictures only here.
PictureStore& store();
std::shared_ptr<PictureStore> sharedStore();
void setStore(std::unique_ptr<PictureStore> store);

// The record's slot picture, or the placeholder where there is none (a folder does not count).
SlotPicture load(int slot, qint64 id);
std::unique_ptr<PictureSave> beginSave(std::optional<qint64> id);
void remove(int slot, qint64 id);
void sweepAbandoned();

// The slot's caption, as the windows show it.
QString slotCaption(int slot);

} // namespace pictures
