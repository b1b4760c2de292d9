// Preloaded into the real program by the fault tests, so that they can kill it, limit it or run two
// of it in the middle of a save: presses its buttons as a user would, following the steps in
// VANTOREL_DRIVE (separated by ';'), and reports each step on stdout as it is done.
//
//   rows NAME      wait until the view NAME shows rows (the catalogue is open)
//   click NAME     press the visible button NAME (queued, as a mouse click returns before it acts)
//   type NAME TEXT replace the text of the line edit NAME by typing TEXT ('_' for a blank)
//   pick PATH      choose PATH in the file dialog that is open
//   box            report the text of the message box that is open ("BOX text") and press OK
//   closed NAME    wait until the window NAME is hidden
//   await PATH     wait until the file PATH exists
//   say WORD       report WORD
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Only the window in front takes input, as for a user: the main window and the editor both have a viewPinoutButton.
template <class W>
W* visible(const QString& name = {})
{
    QWidget* front = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::allWidgets()) {
        auto* match = qobject_cast<W*>(w);
        if (match && match->isVisible() && match->isEnabled() && (name.isEmpty() || w->objectName() == name)
            && (!front || w == front || front->isAncestorOf(w)))
            return match;
    }
    return nullptr;
}

// Whether the step could be done now; a step that cannot waits for the next tick.
bool perform(const QStringList& step)
{
    const QString verb = step.value(0), arg = step.value(1);
    if (verb == u"click") {
        auto* b = visible<QAbstractButton>(arg);
        if (!b) return false;
        QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (verb == u"type") {
        auto* e = visible<QLineEdit>(arg);
        if (!e) return false;
        e->setFocus();
        e->selectAll();
        for (const QChar c : step.value(2)) {
            const QString text(c == u'_' ? u' ' : c);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(e, &press);
        }
    } else if (verb == u"pick") {
        auto* d = visible<QFileDialog>();
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) return false;
        // As a user would: the full name into the name box, then Open. While the dialog is still
        // reading its folder it may take the folder instead; then it stays open and we try again.
        name->setText(arg);
        QMetaObject::invokeMethod(d, "accept");
        if (d->isVisible()) return false;
    } else if (verb == u"box") {
        auto* m = visible<QMessageBox>();
        if (!m) return false;
        say(QStringLiteral("BOX ") + m->text());
        m->accept();
        return true;
    } else if (verb == u"rows") {
        auto* v = visible<QAbstractItemView>(arg);
        if (!v || !v->model() || v->model()->rowCount() == 0) return false;
    } else if (verb == u"closed") {
        if (visible<QWidget>(arg)) return false;
    } else if (verb == u"await") {
        if (!QFileInfo::exists(arg)) return false;
    } else if (verb == u"say") {
        say(arg);
        return true;
    }
    say(QStringLiteral("DONE ") + step.join(u' '));
    return true;
}

void start()
{
    const QString script = qEnvironmentVariable("VANTOREL_DRIVE");
    if (script.isEmpty()) return;
    auto steps = std::make_shared<QStringList>(script.split(u';', Qt::SkipEmptyParts));
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, steps] {
        static bool busy = false; // a modal window shown by a step runs its own loop
        if (busy || steps->isEmpty()) return;
        busy = true;
        if (perform(steps->first().trimmed().split(u' ', Qt::SkipEmptyParts))) steps->removeFirst();
        busy = false;
        if (steps->isEmpty()) timer->stop();
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
