/*
 * Builds a dialog with a fixed layout: a text block, a link under it and one button, all placed by
 * pixel in the constructor. The text comes from aboutText and the link's target from channelUrl(),
 * whose macro must be defined or compilation stops. A click on the button runs sButton1Click(),
 * which closes the window. Enter acts on whichever button has the focus, so the focus goes to Ok
 * at construction and again on each show.
 */
#include "forms/Unit_Form_Help.h"

#include <QLabel>
#include <QPushButton>

#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/WebLabel.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/Theme.h"

#ifndef VANTOREL_AUTHOR_CHANNEL_URL
#error "VANTOREL_AUTHOR_CHANNEL_URL comes from the build (CMake cache variable of that name)"
#endif

TForm_Help* Form_Help = nullptr;

// The label shows this as plain text without wrapping, so the breaks written here alone decide
// where lines end. The last line has no break after it.
const QString TForm_Help::aboutText =
    QStringLiteral("Данную программу я написал для себя и делюсь со всеми абсолютно безвозмездно.\r\n"
                   "Она предназначена помочь организовать хоть какой-то учет своих радиодеталей, \r\n"
                   "чтобы не перебирать свои пожитки и каждый раз при необходимости искать(хотя это приятно),\r\n"
                   "думать если это у меня это, а может купить еще и т.д. А потом найти случайно \r\n"
                   "после покупки еще штук 20 деталей где-то в своих коробочках + время простоя проекта появляется.\r\n"
                   "Ну и можно прикрепить пару изображений (как выглядит и распиновку) - это полезно.\r\n"
                   "В общем пользуйтесь на здоровье!!!))\r\n"
                   "Все что я попрошу, так это подписаться на мой youtube канал");

// QStringLiteral accepts only a literal, so the macro must expand to a quoted string.
QUrl TForm_Help::channelUrl() { return QUrl(QStringLiteral(VANTOREL_AUTHOR_CHANNEL_URL)); }

TForm_Help::TForm_Help(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form_Help"));
    setWindowTitle(QStringLiteral("Справка/О программе"));
    setWindowIcon(theme::icon(theme::Icon::About));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFont(theme::defaultFont());
    resize(637, 217);

    sLabel1 = new QLabel(this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    // Stops QLabel from guessing the format, so markup-like characters would be shown as typed.
    sLabel1->setTextFormat(Qt::PlainText);
    sLabel1->setWordWrap(false);
    sLabel1->setFocusPolicy(Qt::NoFocus);
    sLabel1->setFont(theme::tahoma(13));
    sLabel1->setText(aboutText);
    sLabel1->move(16, 16);
    // Measures the label, so it must follow the font and the text. From y = 16 to the link at 168
    // there are 152 pixels, 19 for each of the eight lines.
    sLabel1->adjustSize();

    sWebLabel1 = new widgets::WebLabel(this);
    sWebLabel1->setObjectName(QStringLiteral("sWebLabel1"));
    QFont normal = theme::tahoma(16, true);
    normal.setUnderline(true);
    QFont hover = theme::tahoma(16, true);
    hover.setItalic(true);
    sWebLabel1->setNormalFont(normal);
    sWebLabel1->setHoverFont(hover);
    sWebLabel1->setText(QStringLiteral("Ссылка на мой youtube канал"));
    sWebLabel1->setTarget(channelUrl());
    sWebLabel1->move(16, 168);
    sWebLabel1->adjustSize();

    sButton1 = new QPushButton(QStringLiteral("Ok"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    // Leaves 8 pixels to the right and below: 554 + 75 = 629 of 637, and 184 + 25 = 209 of 217.
    sButton1->setGeometry(554, 184, 75, 25);
    // QDialog would otherwise press an auto-default button on Enter by itself; the key rules are
    // left to setWindowKeys.
    sButton1->setAutoDefault(false);
    sButton1->setDefault(false);
    sButton1->setFocusPolicy(Qt::StrongFocus);
    widgets::connectGuarded(sButton1, &QPushButton::clicked, this, [this](bool) { sButton1Click(); });

    new widgets::WindowPlacement(this, parent); // a child of the window: it lives as long
    // Only Ok, the close box and Alt+F4 close this window; Enter presses Ok, which has the focus.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::PressFocusedButton);
    // Focus given to the dialog itself is passed on to Ok.
    setFocusProxy(sButton1);
    sButton1->setFocus();
}

// Closing only hides the dialog, since delete-on-close is not set here, so the same object can be
// shown again.
void TForm_Help::sButton1Click() { close(); }

void TForm_Help::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The constructor sets the focus once; this restores it when the window is shown again. It
    // runs after the base handler so that it has the last word.
    widgets::guarded([this] { sButton1->setFocus(Qt::ActiveWindowFocusReason); });
}
