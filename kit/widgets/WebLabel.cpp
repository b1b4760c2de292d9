#include "kit/widgets/WebLabel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <stdexcept>

#include "kit/widgets/ErrorReport.h"

namespace widgets {

namespace {

WebLabel::Opener& opener()
{
    static WebLabel::Opener o;
    return o;
}

} // namespace

WebLabel::WebLabel(QWidget* parent) : WebLabel(QString(), parent) {}

WebLabel::WebLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    normal_ = font();
    normal_.setUnderline(true);
    hover_ = font();
    hover_.setItalic(true);
    showFont();
    connectGuarded(this, &WebLabel::clicked, this, [this] { open(); });
}

QUrl WebLabel::target() const
{
    return target_;
}

void WebLabel::setTarget(const QUrl& url)
{
    target_ = url;
    setToolTip(url.toString());
}

QFont WebLabel::normalFont() const
{
    return normal_;
}

void WebLabel::setNormalFont(const QFont& font)
{
    normal_ = font;
    showFont();
}

QFont WebLabel::hoverFont() const
{
    return hover_;
}

void WebLabel::setHoverFont(const QFont& font)
{
    hover_ = font;
    showFont();
}

bool WebLabel::isHovered() const
{
    return hovered_;
}

void WebLabel::setOpener(Opener o)
{
    opener() = std::move(o);
}

void WebLabel::open()
{
    if (!target_.isValid() || target_.isEmpty())
        throw std::runtime_error(QCoreApplication::translate("widgets", "No address is set for the link").toStdString());
    const bool opened = opener() ? opener()(target_) : QDesktopServices::openUrl(target_);
    if (!opened)
        throw std::runtime_error(QCoreApplication::translate("widgets", "Cannot open the link %1").arg(target_.toString()).toStdString());
}

void WebLabel::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    showFont();
    QLabel::enterEvent(event);
}

void WebLabel::leaveEvent(QEvent* event)
{
    hovered_ = false;
    pressed_ = false;
    showFont();
    QLabel::leaveEvent(event);
}

void WebLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void WebLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        followPointer();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void WebLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    followPointer();
}

void WebLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    hovered_ = false;
    pressed_ = false;
    showFont();
}

void WebLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) followPointer();
}

void WebLabel::followPointer()
{
    const bool over = isVisible() && window()->isActiveWindow() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (over == hovered_) return;
    hovered_ = over;
    showFont();
}

void WebLabel::showFont()
{
    setFont(hovered_ ? hover_ : normal_);
    // Sized to its text, so a wider hover font is not cut off.
    adjustSize();
}

} // namespace widgets
