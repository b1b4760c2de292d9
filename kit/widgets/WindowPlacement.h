#pragma once
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWidget;

namespace widgets {

// A top-level window's place: centred by its outer size over its owner (over the desktop when it
// has none) the first time it is shown, never left of or above the desktop; then back where and
// as large as the user left it, maximised included.
//
// The outer size is known only once the window manager has framed the window. Until then the
// frame of a window already framed (the owner's) stands in for it, and when the real frame turns
// out different the window is centred again, unless the user has moved it meanwhile.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    WindowPlacement(QWidget* window, QWidget* owner);

    // The outer size may not become smaller than this (the frame counted in).
    void setMinimumOuterSize(QSize size);

    static QPoint centredOver(const QRect& ownerFrame, const QSize& frameSize, const QRect& desktop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins frame() const;
    void centre();
    void frameKnown();
    void applyMinimum();

    QWidget* m_window;
    QPointer<QWidget> m_owner;
    QSize m_minimumOuter;
    bool m_shown = false;
    bool m_centring = false; // placed by a guessed frame; the real one may still move it
    QPoint m_placedAt;       // where the client went by that guess
    QRect m_geometry;
    bool m_maximised = false;
    QTimer m_poll;
    int m_pollTicks = 0;
};

} // namespace widgets
