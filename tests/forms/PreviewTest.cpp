// The main window's preview is read in the background and kept for a while: what it ends up
// showing, and what it reports, must be what reading the current record's files at once would give.
#include "Fixture.h"

#include "data/schema/CatalogueData.h"
#include "forms/MainWindow.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/PictureBox.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

namespace {

using fixture::Program;

QByteArray jpeg(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG");
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

qint64 idAt(int row) { return catalogueData()->parts->cellValue(row, catalogueData()->partId->index()).toInteger(); }

void clickRow(int row)
{
    widgets::DBGrid* g = mainWindow()->grid;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
}

QSize shown(int slot) { return (slot == 1 ? mainWindow()->appearanceBox : mainWindow()->pinoutBox)->picture().size(); }

} // namespace

TEST(Preview, APictureChangedOnDiskIsNeverShownFromWhatWasKept)
{
    Program p;
    const QString file = p.imagePath(2, idAt(1));
    // Two pictures of one length (a JPEG ends at its end marker), so only the file's times can tell them apart.
    QByteArray tall = jpeg({100, 400}), wide = jpeg({120, 300});
    const qsizetype length = std::max(tall.size(), wide.size());
    tall.append(length - tall.size(), '\0');
    wide.append(length - wide.size(), '\0');
    write(file, tall);
    clickRow(1);
    fixture::previewSettled();
    ASSERT_EQ(shown(2), QSize(100, 400));

    struct Change {
        const char* how;
        void (*apply)(const QString& file, const QByteArray& bytes);
    };
    const Change changes[] = {
        {"replaced by another file",
         [](const QString& f, const QByteArray& bytes) {
             write(f + QStringLiteral(".new"), bytes);
             QFile::remove(f);
             QFile::rename(f + QStringLiteral(".new"), f);
         }},
#ifndef _WIN32
        {"rewritten in place with its old modification time put back",
         [](const QString& f, const QByteArray& bytes) {
             struct stat before {};
             ::stat(QFile::encodeName(f).constData(), &before);
             write(f, bytes);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), times, 0);
         }},
#endif
    };
    bool isTall = true;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.how);
        clickRow(0); // away, so that row 1 comes back from what was kept unless its file changed
        fixture::previewSettled();
        isTall = !isTall;
        c.apply(file, isTall ? tall : wide);
        clickRow(1);
        fixture::previewSettled();
        EXPECT_EQ(shown(2), isTall ? QSize(100, 400) : QSize(120, 300));
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(Preview, ReportsLikeAReadInSlotOrderAndNeverForALoadThatWasOvertaken)
{
    Program p;
    // Row 1: both files damaged. Row 2: a good pinout.
    write(p.imagePath(1, idAt(1)), QByteArray("not a picture at all"));
    write(p.imagePath(2, idAt(1)), QByteArray("not a picture either"));
    write(p.imagePath(2, idAt(2)), jpeg({90, 30}));

    clickRow(1);
    fixture::previewSettled();
    // Slot 1's error alone: a failed slot 1 leaves slot 2 as it was.
    ASSERT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString();
    EXPECT_EQ(shown(2), QSize(442, 320));

    p.errors.clear();
    clickRow(1);
    clickRow(2); // before row 1's files are read again
    fixture::previewSettled();
    EXPECT_EQ(catalogueData()->parts->recNo(), 2);
    EXPECT_EQ(shown(2), QSize(90, 30));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}
