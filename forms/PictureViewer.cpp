#include "forms/PictureViewer.h"

#include "kit/widgets/PictureBox.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"

#include <QEvent>

PictureViewer::PictureViewer(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint
                         | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("pictureViewer"));
    setWindowTitle(QStringLiteral("Просмотр изображения"));
    resize(635, 469);
    pictureBox = new widgets::PictureBox(this);
    pictureBox->setObjectName(QStringLiteral("pictureBox"));
    pictureBox->setStretch(true);
    pictureBox->setProportional(true);
    pictureBox->setCenter(false);
    pictureBox->setTransparent(true);
    pictureBox->setGeometry(rect());
    pictureBox->setAccessibleName(windowTitle());
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    // The viewer has no buttons: neither Esc nor Enter closes it.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::Nothing);
}

void PictureViewer::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // The title says which picture is shown; a screen reader says it for the picture too.
    if (e->type() == QEvent::WindowTitleChange && pictureBox) pictureBox->setAccessibleName(windowTitle());
}

void PictureViewer::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    pictureBox->setGeometry(rect()); // fills the client area
}
