/*
 * Builds a small dialog at pixel positions instead of with a layout: a block of text, a link under
 * it and an Ok button. The text is measured first, because the window's width and the place of Ok
 * follow from it. The link's address is fixed when the program is built, and compilation stops
 * without it. Ok is given the focus on construction and again at each show, since Enter acts on
 * the focused button.
 */
#include "forms/AboutWindow.h"

#include <QLabel>
#include <algorithm>
#include <QPushButton>

#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/WebLabel.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/Theme.h"

#ifndef VANTOREL_AUTHOR_CHANNEL_URL
#error "VANTOREL_AUTHOR_CHANNEL_URL comes from the build (CMake cache variable of that name)"
#endif

// The line breaks matter: the label does not wrap, so the longest of these lines decides how wide
// the window must be.
const QString AboutWindow::aboutText =
    QStringLiteral("Данную программу я написал для себя и делюсь со всеми абсолютно безвозмездно.\r\n"
                   "Она предназначена помочь организовать хоть какой-то учет своих радиодеталей, \r\n"
                   "чтобы не перебирать свои пожитки и каждый раз при необходимости искать(хотя это приятно),\r\n"
                   "думать если это у меня это, а может купить еще и т.д. А потом найти случайно \r\n"
                   "после покупки еще штук 20 деталей где-то в своих коробочках + время простоя проекта появляется.\r\n"
                   "Ну и можно прикрепить пару изображений (как выглядит и распиновку) - это полезно.\r\n"
                   "В общем пользуйтесь на здоровье!!!))\r\n"
                   "Все что я попрошу, так это подписаться на мой youtube канал");

// The macro has to expand to a string literal, as QStringLiteral accepts nothing else.
QUrl AboutWindow::channelUrl() { return QUrl(QStringLiteral(VANTOREL_AUTHOR_CHANNEL_URL)); }

// Naming the title bar's flags one by one leaves the minimise, maximise and context help buttons
// out.
AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("Справка/О программе"));
    setWindowIcon(theme::icon(theme::Icon::About));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFont(theme::defaultFont());

    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("textLabel"));
    // Plain text keeps Qt from guessing whether the string is rich text.
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(false);
    textLabel->setFocusPolicy(Qt::NoFocus);
    textLabel->setFont(theme::tahoma(13));
    textLabel->setText(aboutText);
    textLabel->move(16, 16);
    // Has to follow the font and the text, which give the label its size, and come before the
    // width is worked out from it.
    textLabel->adjustSize();
    // A wider face than Tahoma's own (Wine's stand-in, a larger text scale) widens the window
    // instead of cutting the lines; Ok keeps its place at the right edge.
    const int width = std::max(637, textLabel->x() + textLabel->width() + 8);
    // 637 is the least width. A label 600 wide needs only 16 + 600 + 8 = 624 and gets 637; one 700
    // wide makes the window 724.
    resize(width, 217);

    channelLink = new widgets::WebLabel(this);
    channelLink->setObjectName(QStringLiteral("channelLink"));
    QFont normal = theme::tahoma(16, true);
    normal.setUnderline(true);
    QFont hover = theme::tahoma(16, true);
    hover.setItalic(true);
    channelLink->setNormalFont(normal);
    channelLink->setHoverFont(hover);
    channelLink->setText(QStringLiteral("Ссылка на мой youtube канал"));
    channelLink->setTarget(channelUrl());
    channelLink->move(16, 168);
    channelLink->adjustSize();

    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    // 83 is the button's 75 plus a margin of 8: at width 637 it spans 554 to 629. Below it 217 -
    // 184 - 25 leaves 8 as well.
    okButton->setGeometry(width - 83, 184, 75, 25);
    // With both off, QDialog's own handling of Enter does not pick this button; the window keys
    // set below deal with Enter.
    okButton->setAutoDefault(false);
    okButton->setDefault(false);
    okButton->setFocusPolicy(Qt::StrongFocus);
    widgets::connectGuarded(okButton, &QPushButton::clicked, this, [this](bool) { closeWindow(); });

    new widgets::WindowPlacement(this, parent); // a child of the window: it lives as long
    // Only Ok, the close box and Alt+F4 close this window; Enter presses Ok, which has the focus.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::PressFocusedButton);
    // Focus given to the window itself is passed on to Ok.
    setFocusProxy(okButton);
    okButton->setFocus();
}

void AboutWindow::closeWindow() { close(); }

// Repeated at each show, so Ok has the focus again even if the user had moved it while the window
// was last open.
void AboutWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    widgets::guarded([this] { okButton->setFocus(Qt::ActiveWindowFocusReason); });
}
