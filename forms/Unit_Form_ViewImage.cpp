#include "forms/Unit_Form_ViewImage.h"

#include "kit/widgets/PictureBox.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"

#include <QEvent>

TForm_ViewImage* Form_ViewImage = nullptr;

TForm_ViewImage::TForm_ViewImage(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint
                         | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form_ViewImage"));
    setWindowTitle(QStringLiteral("Просмотр изображения"));
    resize(635, 469);
    sImage1 = new widgets::PictureBox(this);
    sImage1->setObjectName(QStringLiteral("sImage1"));
    sImage1->setStretch(true);
    sImage1->setProportional(true);
    sImage1->setCenter(false);
    sImage1->setTransparent(true);
    sImage1->setGeometry(rect());
    sImage1->setAccessibleName(windowTitle());
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    // The viewer has no buttons: neither Esc nor Enter closes it.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::Nothing);
}

void TForm_ViewImage::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // The title says which picture is shown; a screen reader says it for the picture too.
    if (e->type() == QEvent::WindowTitleChange && sImage1) sImage1->setAccessibleName(windowTitle());
}

void TForm_ViewImage::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    sImage1->setGeometry(rect()); // fills the client area
}
