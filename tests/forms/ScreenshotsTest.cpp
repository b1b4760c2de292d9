// Not a check: writes a picture of every window, in the skin and without it, into the folder
// named by VANTOREL_SCREENSHOTS. Run with --gtest_also_run_disabled_tests.
#include "Fixture.h"

#include "forms/Unit_Form_AddEdit.h"
#include "forms/Unit_Form_Help.h"
#include "forms/Unit_Form_ViewImage.h"
#include "forms/Unit_Mesto.h"
#include "forms/Unit_Tip.h"
#include "kit/picture/Picture.h"
#include "kit/widgets/DBGrid.h"
#include <QHeaderView>
#include "kit/widgets/PictureBox.h"
#include "theme/SkinManager.h"

#include <QPixmap>

TEST(Screenshots, DISABLED_EveryWindow)
{
    const QString out = qEnvironmentVariable("VANTOREL_SCREENSHOTS");
    ASSERT_FALSE(out.isEmpty());
    fixture::Program p;
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    photo.save(p.imagePath(1, FDM->ADOQuery1id->asInteger()));
    Form_My->Image_Refresh();
    for (bool skin : {true, false}) {
        Form_My->sSkinManager1->setActive(skin);
        QApplication::processEvents();
        const QString suffix = skin ? QStringLiteral("-skin.png") : QStringLiteral("-plain.png");
        Form_My->grab().save(out + QStringLiteral("/main") + suffix);
        Form_My->sDBGrid1->verticalHeader()->grab().scaled(60, 300).save(out + QStringLiteral("/indicator") + suffix);
        FDM->ADOQuery1->edit();
        Form_AddEdit->setSlotPicture(1, Image_Load(1, FDM->ADOQuery1id->asInteger()));
        Form_AddEdit->setSlotPicture(2, Image_Load(2, FDM->ADOQuery1id->asInteger()));
        Form_AddEdit->show();
        QApplication::processEvents();
        Form_AddEdit->grab().save(out + QStringLiteral("/editor") + suffix);
        Form_AddEdit->hide();
        FDM->ADOQuery1->cancel();
        for (QDialog* d : std::initializer_list<QDialog*>{Form_Tip, Form_Mesto, Form_Help}) {
            d->show();
            QApplication::processEvents();
            d->grab().save(out + u'/' + d->objectName() + suffix);
            d->hide();
        }
        Form_ViewImage->sImage1->setPicture(Form_My->sImage1->picture());
        Form_ViewImage->show();
        QApplication::processEvents();
        Form_ViewImage->grab().save(out + QStringLiteral("/viewer") + suffix);
        Form_ViewImage->hide();
    }
}
