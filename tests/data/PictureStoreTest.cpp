// The file store: which file holds a slot, and what a save and a delete touch.
#include "data/pictures/PictureStore.h"
#include "kit/picture/FileIo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Root {
    QTemporaryDir dir;
    Root()
    {
        pictures::setRoot(dir.path());
        QDir().mkpath(folder());
    }
    ~Root() { pictures::setRoot(QString()); }
    QString folder() const { return dir.filePath(QStringLiteral("DATA/IMAGE/1")); }
    QString file(const QString& name) const { return folder() + u'/' + name; }
    QStringList entries() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

picture::Picture solid(int width)
{
    QImage img(width, 8, QImage::Format_RGB32);
    img.fill(Qt::gray);
    return picture::Picture::fromImage(img).toJpeg();
}

// Pictures told apart by their width.
int widthIn(const QString& path) { return picture::Picture::loadFromFile(path).size().width(); }

} // namespace

TEST(FilePictureStore, FindsSaveOverAndDeletesTheSlotFileWhateverTheCaseOfItsName)
{
    const struct {
        QStringList present;
        const char* holder; // the file that holds the slot
    } cases[] = {
        {{QStringLiteral("57.JPG")}, "57.JPG"},
        {{QStringLiteral("57.jPg")}, "57.jPg"},
        {{QStringLiteral("57.JPG"), QStringLiteral("57.jpg")}, "57.jpg"}, // the exact name wins
        {{QStringLiteral("57.JPG"), QStringLiteral("570.jpg"), QStringLiteral("5.jpg")}, "57.JPG"},
    };
    for (const auto& c : cases) {
        const QString holder = QString::fromLatin1(c.holder);
        SCOPED_TRACE(c.holder);
        Root r;
        for (int i = 0; i < c.present.size(); ++i) solid(10 + i).saveToFile(r.file(c.present[i]));
        const int holderWidth = 10 + int(c.present.indexOf(holder));
        const QStringList before = r.entries();

        EXPECT_EQ(FilePictureStore::slotFile(1, 57), r.file(holder));
        const SlotPicture loaded = pictures::load(1, 57);
        EXPECT_EQ(loaded.picture.size().width(), holderWidth);

        const auto save = pictures::beginSave(57);
        save->stage(1, solid(40), loaded.version);
        save->commit(57);
        save->publish(1);
        EXPECT_EQ(r.entries(), before); // the same file, written over; no second spelling
        EXPECT_EQ(widthIn(r.file(holder)), 40);
        for (const QString& other : c.present) {
            if (other == holder) continue;
            EXPECT_EQ(widthIn(r.file(other)), 10 + int(c.present.indexOf(other)));
        }

        pictures::remove(1, 57);
        QStringList left = before;
        left.removeOne(holder);
        EXPECT_EQ(r.entries(), left);
    }
}

TEST(FilePictureStore, AMissingSlotIsThePlaceholderAndAnAppearingFileIsAConflict)
{
    Root r;
    const SlotPicture none = pictures::load(1, 7);
    EXPECT_EQ(none.picture.size(), QSize(442, 320));
    ASSERT_TRUE(none.version.has_value());
    solid(12).saveToFile(r.file(QStringLiteral("7.JPG"))); // another program saves one meanwhile
    const auto save = pictures::beginSave(7);
    save->stage(1, solid(40), none.version);
    EXPECT_THROW(save->commit(7), kit::Error);
    EXPECT_EQ(widthIn(r.file(QStringLiteral("7.JPG"))), 12);
}

// Two copies save the same slot from the same picture; the second reaches its check while the
// first holds the lock between its own check and its rename (the hook says when it waits).
TEST(FilePictureStore, OfTwoSavesOfOneSlotTheSecondWaitsForTheFirstAndSeesItsPicture)
{
    const struct {
        const char* name;
        bool firstPublishes; // or gives up after its check, as when its record is not stored
        const char* second;  // what the second is told
        int kept;            // the picture left, by width
    } cases[] = {
        {"first publishes", true, "другая программа изменила рисунок «Внешний вид»", 20},
        {"first gives up", false, "saved", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root r;
        solid(10).saveToFile(r.file(QStringLiteral("5.jpg")));
        const SlotPicture read = pictures::load(1, 5);
        auto first = pictures::beginSave(5);
        first->stage(1, solid(20), read.version);
        first->commit(5);
        auto second = pictures::beginSave(5);
        second->stage(1, solid(30), read.version);

        std::mutex m;
        std::condition_variable changed;
        bool waiting = false, done = false;
        picture::setLockWaitHook([&] {
            const std::lock_guard<std::mutex> l(m);
            waiting = true;
            changed.notify_all();
        });
        QString told;
        std::thread other([&] {
            try {
                second->commit(5);
                second->publish(1);
                told = QStringLiteral("saved");
            } catch (const kit::Error& e) {
                told = e.text();
            }
            const std::lock_guard<std::mutex> l(m);
            done = true;
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> l(m);
            changed.wait(l, [&] { return waiting || done; });
        }
        if (c.firstPublishes) first->publish(1);
        else first.reset();
        other.join();
        picture::setLockWaitHook({});

        EXPECT_TRUE(waiting);
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.second))) << told.toStdString();
        EXPECT_EQ(widthIn(r.file(QStringLiteral("5.jpg"))), c.kept);
        second.reset();
        EXPECT_EQ(r.entries(), QStringList{QStringLiteral("5.jpg")});
    }
}
