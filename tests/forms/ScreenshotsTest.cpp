// Not a check: writes a picture of every window, in the skin and without it, into the folder
// named by VANTOREL_SCREENSHOTS. Run with --gtest_also_run_disabled_tests.
#include "Fixture.h"

#include "forms/RecordEditor.h"
#include "forms/AboutWindow.h"
#include "forms/PictureViewer.h"
#include "forms/ListWindow.h"
#include "forms/ListWindow.h"
#include "kit/picture/Picture.h"
#include "kit/widgets/DBGrid.h"
#include <QHeaderView>
#include "kit/widgets/PictureBox.h"
#include "theme/SkinManager.h"

#include <QPixmap>

TEST(Screenshots, DISABLED_EveryWindow)
{
    const QString out = qEnvironmentVariable("VANTOREL_SCREENSHOTS");
    // An empty folder name would turn the paths below into "/main-skin.png" and the like, so the
    // test stops before it writes anything.
    ASSERT_FALSE(out.isEmpty());
    fixture::Program p;
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    photo.save(p.imagePath(1, catalogueData()->partId->asInteger()));
    // The picture file was written directly, not through the window, so the preview has to be read
    // again; the viewer's picture below is taken from it.
    mainWindow()->refreshPreview();
    for (bool skin : {true, false}) {
        mainWindow()->skinManager->setActive(skin);
        // Lets the events queued by the change of skin run, repaints among them, before the window
        // is grabbed.
        QApplication::processEvents();
        const QString suffix = skin ? QStringLiteral("-skin.png") : QStringLiteral("-plain.png");
        mainWindow()->grab().save(out + QStringLiteral("/main") + suffix);
        // scaled() ignores proportions by default, so the strip comes out exactly 60 by 300.
        mainWindow()->grid->verticalHeader()->grab().scaled(60, 300).save(out + QStringLiteral("/indicator") + suffix);
        catalogueData()->parts->edit();
        recordEditor()->setSlotPicture(1, pictures::load(1, catalogueData()->partId->asInteger()));
        recordEditor()->setSlotPicture(2, pictures::load(2, catalogueData()->partId->asInteger()));
        recordEditor()->show();
        QApplication::processEvents();
        recordEditor()->grab().save(out + QStringLiteral("/editor") + suffix);
        recordEditor()->hide();
        // Leaves edit mode without saving, so the second pass can call edit() on the same record
        // again.
        catalogueData()->parts->cancel();
        for (QDialog* d : std::initializer_list<QDialog*>{typeList(), placeList(), aboutWindow()}) {
            d->show();
            QApplication::processEvents();
            // The objectName is the file name here, so two dialogs sharing one would overwrite
            // each other's picture.
            d->grab().save(out + u'/' + d->objectName() + suffix);
            d->hide();
        }
        pictureViewer()->pictureBox->setPicture(mainWindow()->appearanceBox->picture());
        pictureViewer()->show();
        QApplication::processEvents();
        pictureViewer()->grab().save(out + QStringLiteral("/viewer") + suffix);
        pictureViewer()->hide();
    }
}
