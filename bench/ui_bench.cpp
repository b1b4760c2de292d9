// The windows on a large catalogue, offscreen:
//   ui-bench startup FILE   from process start to the start-up step done, then exits
//   ui-bench grid FILE      cursor moves and repaints of the main grid, with the cells they paint
//   ui-bench search FILE TEXT  the search button, from the click to the grid painted on the result
//   ui-bench preview FILE PHOTOS [baseline|progressive|phone]
//                           both previews of records with 12-megapixel photos (bench/make-photos
//                           PHOTOS makes them): cold clicks, clicks on rows already shown, Next
//                           after 500 ms idle, and 30 Next clicks 20 ms apart
#include "app/Program.h"
#include "data/schema/CatalogueData.h"
#include "forms/MainWindow.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/PictureBox.h"
#include "kit/widgets/ErrorReport.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The program's objects while the bench runs.
std::unique_ptr<program::Objects> s_objects;
MainWindow* mainWindow() { return &s_objects->mainWindow(); }
CatalogueData* catalogueData() { return &s_objects->data(); }

} // namespace

namespace {

bool startUp(const QString& file, QTemporaryDir& app)
{
    QDir(app.path()).mkpath(QStringLiteral("DATA/IMAGE/1"));
    QDir(app.path()).mkpath(QStringLiteral("DATA/IMAGE/2"));
    if (!QFile::link(QFileInfo(file).absoluteFilePath(), app.filePath(QStringLiteral("DATA/BD.bin")))) return false;
    catalogue::setApplicationFolder(app.path());
    QDir::setCurrent(app.path());
    bool failed = false;
    widgets::setErrorReporter([&](const QString& text) {
        std::fprintf(stderr, "ui-bench: %s\n", text.toUtf8().constData());
        failed = true;
    });
    s_objects = std::make_unique<program::Objects>();
    mainWindow()->show();
    while (mainWindow()->startUpTimer->isActive() && !failed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return !failed && catalogueData()->parts->isActive();
}

// Counts the cells the grid paints by standing between it and its own delegate.
class CellCounter : public QAbstractItemDelegate {
public:
    explicit CellCounter(QAbstractItemView* view) : QAbstractItemDelegate(view), m_inner(view->itemDelegate())
    {
        view->setItemDelegate(this);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++cells;
        m_inner->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_inner->sizeHint(option, index);
    }
    mutable std::size_t cells = 0;

private:
    QAbstractItemDelegate* m_inner;
};

void press(QWidget* w, int key, int times)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        w->repaint();
    }
}

// True once the preview shows the current record's pictures.
bool previewDone() { return mainWindow()->previewIdle(); }

double waitPreviewPainted()
{
    QElapsedTimer t;
    t.start();
    while (!previewDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    mainWindow()->appearanceBox->repaint();
    mainWindow()->pinoutBox->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
}

// A user's left click on the name cell of a grid row.
void clickRow(int row)
{
    widgets::DBGrid* grid = mainWindow()->grid;
    const QModelIndex index = grid->model()->index(row, 1);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    QApplication::sendEvent(grid->viewport(), &release);
}

// A press and a release, made on the window's thread: only posting them is done elsewhere.
std::pair<QEvent*, QEvent*> clickEvents(QWidget* button)
{
    const QPoint at = button->rect().center();
    const QPoint global = button->mapToGlobal(at);
    return {new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier),
            new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier)};
}

QToolButton* nextButton() { return mainWindow()->navigator->button(widgets::DBNavigator::Next); }

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms   min %7.1f   max %7.1f   (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
}

// Gives the first `rows` records of the grid two photos each, copies so that no two records share a file.
bool placePhotos(const QString& photos, const QString& kind, int rows)
{
    QStringList sources;
    for (const QString& name : QDir(photos).entryList({kind + QStringLiteral("-*.jpg")}, QDir::Files, QDir::Name))
        sources << QDir(photos).filePath(name);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "ui-bench: no %s-*.jpg in %s (bench/make-photos makes them)\n", kind.toUtf8().constData(),
                     photos.toUtf8().constData());
        return false;
    }
    db::Query* q = catalogueData()->parts;
    const int idIndex = catalogueData()->partId->index();
    for (int r = 0; r < std::min(rows, q->recordCount()); ++r) {
        const qint64 id = q->cellValue(r, idIndex).toInteger();
        for (int slot = 1; slot <= 2; ++slot) {
            const QString to = QStringLiteral("DATA/IMAGE/%1/%2.jpg").arg(slot).arg(id);
            if (!QFile::copy(sources[std::size_t((2 * r + slot) % sources.size())], to)) return false;
        }
    }
    return true;
}

int previewBench(const QString& photos, const QString& kind)
{
    // Cold rows lie four apart, so no neighbour of a row already shown is among them.
    constexpr int Cold = 10, Gap = 4, IdleNexts = 10, Burst = 30;
    const int idleFrom = Gap * Cold + 2;
    if (!placePhotos(photos, kind, idleFrom + IdleNexts + Burst + 1)) return 1;
    std::printf("%s photos, %d cores\n", kind.toUtf8().constData(), QThread::idealThreadCount());
    std::vector<double> cold, shown, afterIdle;
    auto timedClick = [](int row) {
        idle(50);
        QElapsedTimer t;
        t.start();
        clickRow(row);
        waitPreviewPainted();
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (int i = 1; i <= Cold; ++i) {
        cold.push_back(timedClick(Gap * i));
        shown.push_back(timedClick(Gap * (i - 1))); // back to the row shown before
    }
    clickRow(idleFrom);
    waitPreviewPainted();
    for (int i = 0; i < IdleNexts; ++i) {
        idle(500);
        QElapsedTimer t;
        t.start();
        nextButton()->click();
        waitPreviewPainted();
        afterIdle.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report("cold click", cold);
    report("click on a row already shown", shown);
    report("Next after 500 ms idle", afterIdle);

    // The clicks come from another thread at a user's pace, whatever the window is doing.
    idle(500);
    const int target = catalogueData()->parts->recNo() + Burst;
    std::atomic<bool> posted{false};
    QElapsedTimer sinceLast;
    QWidget* next = nextButton();
    std::vector<std::pair<QEvent*, QEvent*>> clicks;
    for (int i = 0; i < Burst; ++i) clicks.push_back(clickEvents(next));
    // Posted from another thread, so that a click made while the program is busy waits in the
    // queue as a real one does.
    std::thread user([&] {
        for (int i = 0; i < Burst; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QCoreApplication::postEvent(next, clicks[std::size_t(i)].first);
            QCoreApplication::postEvent(next, clicks[std::size_t(i)].second);
        }
        sinceLast.start();
        posted = true;
    });
    while (!posted || catalogueData()->parts->recNo() != target || !previewDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    waitPreviewPainted();
    const double tail = double(sinceLast.nsecsElapsed()) / 1e6;
    user.join();
    std::printf("%d Next clicks 20 ms apart: the last record's previews painted %.1f ms after the last click\n", Burst,
                tail);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    program::prepareApplication(app);
    const QStringList args = app.arguments().mid(1);
    const bool search = args.size() == 3 && args[0] == QLatin1String("search");
    const bool preview = (args.size() == 3 || args.size() == 4) && args[0] == QLatin1String("preview");
    if (!search && !preview
        && (args.size() != 2 || (args[0] != QLatin1String("startup") && args[0] != QLatin1String("grid")))) {
        std::fputs("Usage: ui-bench startup FILE | ui-bench grid FILE | ui-bench search FILE TEXT\n"
                   "       ui-bench preview FILE PHOTOS [baseline|progressive|phone]\n",
                   stderr);
        return 2;
    }
    QTemporaryDir folder;
    if (!startUp(args[1], folder)) return 1;
    if (preview) {
        // VANTOREL_PREFETCH=0: the same walk with nothing decoded ahead, for the comparison.
        mainWindow()->previewLoader()->setPrefetchEnabled(qEnvironmentVariable("VANTOREL_PREFETCH")
                                                          != QLatin1String("0"));
        const int status = previewBench(args[2], args.size() == 4 ? args[3] : QStringLiteral("baseline"));
        s_objects.reset();
        return status;
    }
    if (search) {
        mainWindow()->grid->repaint();
        mainWindow()->searchBox->setText(args[2]);
        QElapsedTimer t;
        t.start();
        mainWindow()->searchButton->click();
        mainWindow()->grid->repaint();
        std::printf("search \"%s\": %d rows, %.1f ms from the click to the grid painted\n",
                    args[2].toUtf8().constData(), catalogueData()->parts->recordCount(),
                    double(t.nsecsElapsed()) / 1e6);
    }
    if (args[0] == QLatin1String("grid")) {
        widgets::DBGrid* grid = mainWindow()->grid;
        grid->setFocus();
        grid->repaint();
        const int rows = catalogueData()->parts->recordCount();
        auto* counter = new CellCounter(grid);
        QElapsedTimer t;
        t.start();
        press(grid, Qt::Key_Down, 1000);
        const double downMs = double(t.nsecsElapsed()) / 1e6;
        const std::size_t downCalls = counter->cells;

        counter->cells = 0;
        t.restart();
        for (int i = 0; i < 100; ++i) grid->viewport()->repaint();
        const double repaintMs = double(t.nsecsElapsed()) / 1e6 / 100;
        const std::size_t repaintCalls = counter->cells / 100;

        counter->cells = 0;
        t.restart();
        int pages = 0;
        while (catalogueData()->parts->recNo() < rows - 1 && pages < 100000) {
            press(grid, Qt::Key_PageDown, 1);
            ++pages;
        }
        const double pageMs = double(t.nsecsElapsed()) / 1e6 / std::max(1, pages);
        std::printf("rows %d\n1000 x Down: %.1f ms (%.3f ms a move), %.1f cells painted a move\n", rows, downMs,
                    downMs / 1000, double(downCalls) / 1000);
        std::printf("full repaint: %.2f ms, %zu cells painted\n", repaintMs, repaintCalls);
        std::printf("Page Down to the end: %d pages, %.2f ms and %.1f cells painted a page\n", pages, pageMs,
                    double(counter->cells) / std::max(1, pages));
    }
    s_objects.reset();
    return 0;
}
