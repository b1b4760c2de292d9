// The demo catalogue comes with pictures, so a first start shows the preview at work.
#include "kit/picture/Picture.h"
#include "tests/support/Files.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/demo/DemoPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using picture::Picture;
using support::readFile;

namespace {

// How many distinct colours a picture has: a card or a drawing, not a flat fill.
int colours(const QImage& image)
{
    std::set<QRgb> seen;
    // Samples every fourth pixel each way, 120 by 90 for a 480x360 picture. The mask drops alpha
    // and the low four bits of each channel, so close shades left by JPEG loss mostly merge:
    // 0xFF1A2B3C counts as 0x102030.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) seen.insert(image.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}

struct Slots {
    int appearance = 0, pinout = 0, both = 0;
};

// Looks files up by id, so it relies on the records being numbered from 1 without gaps. A record
// with both files adds to all three counters.
Slots count(const QDir& data, int records)
{
    Slots s;
    for (int id = 1; id <= records; ++id) {
        const bool a = QFileInfo::exists(data.filePath(QStringLiteral("IMAGE/1/%1.jpg").arg(id)));
        const bool b = QFileInfo::exists(data.filePath(QStringLiteral("IMAGE/2/%1.jpg").arg(id)));
        s.appearance += a;
        s.pinout += b;
        s.both += a && b;
    }
    return s;
}

} // namespace

TEST(DemoPictures, TheToolWritesBothSlotsForMostPartsAndKeepsWhatIsThere)
{
    QTemporaryDir dir;
    const QDir data(dir.filePath(QStringLiteral("DATA")));
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("IMAGE/1"))));
    // The bytes are no JPEG, so any rewriting of this file by the tool would show.
    const QString kept = data.filePath(QStringLiteral("IMAGE/1/3.jpg"));
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own picture");
    }
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tool needs no display of its own
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VANTOREL_DB_TOOL), {QStringLiteral("demo"), data.filePath(QStringLiteral("BD.bin"))});
    // Fatal, because the exit code and the files mean nothing if the tool did not start or is
    // still running.
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const int records = 52;
    const Slots s = count(data, records);
    // The file placed beforehand for id 3 counts too, so the tool itself has to supply the other
    // 51.
    EXPECT_EQ(s.appearance, records);
    EXPECT_GE(s.both, records / 2);
    EXPECT_EQ(readFile(kept), "the user's own picture");
    for (int slot : {1, 2}) {
        for (const QFileInfo& file :
             QDir(data.filePath(QStringLiteral("IMAGE/%1").arg(slot))).entryInfoList(QDir::Files)) {
            // Not an image, so it cannot be loaded and measured like the rest.
            if (file.filePath() == kept) continue;
            SCOPED_TRACE(file.filePath().toStdString());
            // As the program itself saves them: our encoder's baseline JPEG, drawn, not blank.
            const Picture p = Picture::loadFromFile(file.filePath());
            // FF C0 is the JPEG marker that opens a baseline frame; a progressive one has FF C2.
            EXPECT_NE(p.jpegBytes().indexOf("\xFF\xC0"), -1) << "baseline";
            EXPECT_EQ(p.size(), QSize(480, 360));
            // A flat fill wavering across one step in each channel gives at most 2 x 2 x 2 = 8
            // colours.
            EXPECT_GT(colours(p.image()), 8);
        }
    }
}

TEST(DemoPictures, ASecondRunWritesNothingAndEachPartGetsItsOwnPictures)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("BD.bin"));
    catalogue::createDemo(db);
    const int first = catalogue::writeDemoPictures(db);
    // The return value counts the files written: 52 for the first slot and at least 26 for the
    // second, so 78 or more.
    EXPECT_GE(first, 52 + 26);
    EXPECT_EQ(catalogue::writeDemoPictures(db), 0);
    EXPECT_NE(readFile(dir.filePath(QStringLiteral("IMAGE/1/1.jpg"))),
              readFile(dir.filePath(QStringLiteral("IMAGE/1/2.jpg"))));
    EXPECT_NE(readFile(dir.filePath(QStringLiteral("IMAGE/2/24.jpg"))),
              readFile(dir.filePath(QStringLiteral("IMAGE/2/25.jpg"))));
    // An unknown name gives a null image, not a generic drawing.
    EXPECT_TRUE(catalogue::demoPinout(QStringLiteral("Нечто неизвестное")).isNull());
}

int main(int argc, char** argv)
{
    // A GUI application object, since the second test makes its pictures in this process; it has
    // to exist before the tests run and outlive them.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
