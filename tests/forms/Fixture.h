#pragma once
// Drives the real program in-process: a catalogue in a temporary application folder, the seven
// objects created as at start, and modal boxes answered the way a user would.
#include "app/Program.h"
#include "data/schema/CatalogueData.h"
#include "forms/AboutWindow.h"
#include "forms/ListWindow.h"
#include "forms/MainWindow.h"
#include "forms/PictureViewer.h"
#include "forms/RecordEditor.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/FileDialog.h"
#include "kit/widgets/MessageBoxes.h"
#include "tools/catalogue/Catalogue.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <sqlite3.h>
#include <gtest/gtest.h>

namespace fixture {

// What another program reads from the catalogue: the first column of every row ("<null>" for null).
inline QStringList sqlColumn(const QString& db, const QString& sql)
{
    sqlite3* h = nullptr;
    sqlite3_open(db.toUtf8().constData(), &h);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    QStringList r;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        r << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("<null>"));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return r;
}

// The first value, or "<none>" when there is no row.
inline QString sqlOne(const QString& db, const QString& sql)
{
    const QStringList r = sqlColumn(db, sql);
    return r.isEmpty() ? QStringLiteral("<none>") : r.first();
}

namespace detail {
// Runs `answer` on the next modal window once it is up, when `wanted` says it is the one
// expected; any other fails the test and is closed, so the suite goes on.
inline void whenModal(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> answer, std::string expected,
                      int timeoutMs)
{
    auto* timer = new QTimer;
    auto started = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    QObject::connect(timer, &QTimer::timeout, [timer, wanted, answer, expected, started, timeoutMs] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            if (wanted(w)) {
                answer(w);
            } else {
                ADD_FAILURE() << "a " << w->metaObject()->className() << " (" << w->objectName().toStdString()
                              << ") came instead of " << expected << ": " << w->windowTitle().toStdString();
                w->close();
            }
        } else if (QDateTime::currentMSecsSinceEpoch() - *started > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}
} // namespace detail

// Runs `answer` on the next modal window once it is up, if it is `window` (the editor, a list,
// the viewer, About); another fails the test and is closed.
inline void whenModal(QWidget* window, std::function<void(QWidget*)> answer, int timeoutMs = 5000)
{
    detail::whenModal([window](QWidget* w) { return w == window; }, std::move(answer),
                      "the " + window->objectName().toStdString(), timeoutMs);
}

// The same for whichever window of that kind comes, where a test does not know which it opens.
template <class Window = QDialog>
void whenModal(std::type_identity_t<std::function<void(Window*)>> answer, int timeoutMs = 5000)
{
    detail::whenModal([](QWidget* w) { return qobject_cast<Window*>(w) != nullptr; },
                      [answer](QWidget* w) { answer(qobject_cast<Window*>(w)); },
                      std::string("a ") + Window::staticMetaObject.className(), timeoutMs);
}

// The next box the program asks gets `button`; `look` sees it first, as built (its text, its
// buttons, its check box), and may change what a user would change before pressing.
inline void answerBox(QMessageBox::StandardButton button, std::function<void(QMessageBox&)> look = {})
{
    widgets::MessageBox::setNextAnswer([button, look](QMessageBox& box) {
        if (look) look(box);
        return static_cast<int>(button);
    });
}

// The next box's text goes to `asked`, and it gets `button`.
inline void answerBox(QMessageBox::StandardButton button, QString& asked)
{
    answerBox(button, [&asked](QMessageBox& box) { asked = box.text(); });
}

// The next box is shown for real and `drive` works it by keys once it is up (for what the box
// itself does: its default button, Esc, its size). `drive` must close it.
inline void driveBox(std::function<void(QMessageBox&)> drive)
{
    widgets::MessageBox::setNextAnswer([drive](QMessageBox& box) {
        QMetaObject::invokeMethod(
            &box, [&box, drive] { drive(box); }, Qt::QueuedConnection);
        return box.exec();
    });
}

// Boxes and file questions that come with no answer waiting fail the test (and are cancelled);
// answers left over at the end fail it too.
struct StrictQuestions {
    StrictQuestions()
    {
        widgets::MessageBox::setUnexpected([](QMessageBox& box) {
            ADD_FAILURE() << "a box nobody answered: " << box.text().toStdString();
            return static_cast<int>(box.escapeButton() ? box.standardButton(box.escapeButton()) : QMessageBox::Cancel);
        });
        widgets::FileDialog::setUnexpected(
            [](const QString& title) { ADD_FAILURE() << "a file question nobody answered: " << title.toStdString(); });
    }
    ~StrictQuestions()
    {
        EXPECT_EQ(widgets::MessageBox::pendingAnswers(), 0) << "answers set for boxes that never came";
        EXPECT_EQ(widgets::FileDialog::pendingNames(), 0) << "file names set for questions that never came";
        widgets::MessageBox::clearAnswers();
        widgets::FileDialog::clearNames();
        widgets::MessageBox::setUnexpected({});
        widgets::FileDialog::setUnexpected({});
    }
    StrictQuestions(const StrictQuestions&) = delete;
    StrictQuestions& operator=(const StrictQuestions&) = delete;
};

// Types any text, Cyrillic included, as key presses into the widget.
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

inline QString textOf(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
    return w->windowTitle();
}

// Presses the box's button with this role (Ok, Cancel) or this caption.
inline void press(QWidget* w, QMessageBox::StandardButton which)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box) << "not a message box: " << w->metaObject()->className();
    box->button(which)->click();
}

// Qt's model tester over a model for the life of this object; each of its complaints fails the
// running test (in warning mode it would only print them).
class ModelCheck {
public:
    explicit ModelCheck(QAbstractItemModel* model)
        : m_handler(install()), m_tester(model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {
    }
    ~ModelCheck() { qInstallMessageHandler(m_handler); }
    ModelCheck(const ModelCheck&) = delete;
    ModelCheck& operator=(const ModelCheck&) = delete;

private:
    static inline QtMessageHandler s_previous = nullptr;
    static QtMessageHandler install()
    {
        s_previous = qInstallMessageHandler(&ModelCheck::handle);
        return s_previous;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category
            && qstrcmp(context.category, "qt.modeltest") == 0)
            ADD_FAILURE() << "model tester: " << message.toStdString();
        else if (s_previous) s_previous(type, context, message);
    }
    QtMessageHandler m_handler;
    QAbstractItemModelTester m_tester;
};

struct Program;
inline Program* s_current = nullptr; // the program a test runs, for the accessors below

struct Program {
    StrictQuestions questions;
    std::unique_ptr<program::Objects> objects;
    QTemporaryDir appDir;  // holds DATA/BD.bin
    QTemporaryDir workDir; // holds DATA/IMAGE/1 and 2
    QString previousDir;
    QStringList errors;

    enum class Catalogue { Demo, Empty, Missing };
    enum class Start { Shown, Hidden }; // hidden: the window is not shown and the start-up not awaited

    explicit Program(Catalogue kind = Catalogue::Demo, std::function<void(const QString&)> fill = {},
                     Start start = Start::Shown)
    {
        QDir(appDir.path()).mkpath(QStringLiteral("DATA"));
        QDir(workDir.path()).mkpath(QStringLiteral("DATA/IMAGE/1"));
        QDir(workDir.path()).mkpath(QStringLiteral("DATA/IMAGE/2"));
        const QString db = appDir.filePath(QStringLiteral("DATA/BD.bin"));
        if (kind == Catalogue::Demo) catalogue::createDemo(db);
        if (kind == Catalogue::Empty) catalogue::create(db);
        if (fill) fill(db);
        catalogue::setApplicationFolder(appDir.path());
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());
        widgets::setErrorReporter([this](const QString& text) { errors << text; });
        objects = std::make_unique<program::Objects>();
        s_current = this;
        if (start == Start::Hidden) return;
        objects->mainWindow().show();
        // The start-up step runs on the first tick; the first record's preview follows it, and is
        // read before a test writes any picture.
        QTRY_VERIFY_WITH_TIMEOUT(!objects->mainWindow().startUpTimer->isActive(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(objects->mainWindow().previewIdle(), 5000);
    }
    ~Program()
    {
        s_current = nullptr;
        objects.reset();
        widgets::setErrorReporter({});
        QDir::setCurrent(previousDir);
        catalogue::setApplicationFolder(QString());
    }
    QString imagePath(int slot, qint64 id) const
    {
        return workDir.filePath(QStringLiteral("DATA/IMAGE/%1/%2.jpg").arg(slot).arg(id));
    }
};

// The running program's objects, as a test reaches them.
inline const program::Objects& objects()
{
    if (!s_current || !s_current->objects) throw std::logic_error("no program is running");
    return *s_current->objects;
}

// Waits until the preview shows the current record's pictures (they are read in the background).
inline void previewSettled() { QTRY_VERIFY_WITH_TIMEOUT(objects().mainWindow().previewIdle(), 5000); }

} // namespace fixture

inline MainWindow* mainWindow() { return &fixture::objects().mainWindow(); }
inline RecordEditor* recordEditor() { return &fixture::objects().recordEditor(); }
inline ListWindow* typeList() { return &fixture::objects().typeList(); }
inline ListWindow* placeList() { return &fixture::objects().placeList(); }
inline PictureViewer* pictureViewer() { return &fixture::objects().pictureViewer(); }
inline AboutWindow* aboutWindow() { return &fixture::objects().aboutWindow(); }
inline CatalogueData* catalogueData() { return &fixture::objects().data(); }
