#pragma once
#include <QFont>
#include <QLabel>
#include <QUrl>
#include <functional>

namespace widgets {

// A label that is a link: one font normally, another under the mouse, a pointing hand, and a
// left click opens the target. It keeps its size fitted to its text in either font.
// Its colour is the label's own (window text); a skin gives it the link colour through the
// style sheet type selector widgets--WebLabel.
class WebLabel : public QLabel {
    Q_OBJECT
public:
    explicit WebLabel(QWidget* parent = nullptr);
    explicit WebLabel(const QString& text, QWidget* parent = nullptr);

    QUrl target() const;
    void setTarget(const QUrl& url);

    QFont normalFont() const;
    void setNormalFont(const QFont& font);
    QFont hoverFont() const;
    void setHoverFont(const QFont& font);

    bool isHovered() const;

    // What opens a target; true when it was opened. Tests replace it so no browser starts;
    // an empty opener means QDesktopServices::openUrl.
    using Opener = std::function<bool(const QUrl&)>;
    static void setOpener(Opener opener);

    // Opens the target now, as a click does; an error report says so when it cannot.
    void open();

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showFont();
    // A box raised by the click, or the window closing, takes the pointer away without a leave.
    void followPointer();

    QUrl m_target;
    QFont m_normal;
    QFont m_hover;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace widgets
