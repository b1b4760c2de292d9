// The windows on a large catalogue, offscreen:
//   ui-bench startup FILE   from process start to the start-up step done, then exits
//   ui-bench grid FILE      cursor moves and repaints of the main grid, with the cells they paint
//   ui-bench search FILE TEXT  the search button, from the click to the grid painted on the result
#include "app/Program.h"
#include "data/Unit_FDM.h"
#include "forms/Unit_FormMy.h"
#include "kit/widgets/DBGrid.h"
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
#include <QTimer>
#include <cstdio>

namespace {

bool startUp(const QString& file, QTemporaryDir& app)
{
    QDir(app.path()).mkpath(QStringLiteral("DATA/IMAGE/1"));
    QDir(app.path()).mkpath(QStringLiteral("DATA/IMAGE/2"));
    if (!QFile::link(QFileInfo(file).absoluteFilePath(), app.filePath(QStringLiteral("DATA/BD.bin")))) return false;
    Set_Application_Folder(app.path());
    QDir::setCurrent(app.path());
    bool failed = false;
    widgets::setErrorReporter([&](const QString& text) {
        std::fprintf(stderr, "ui-bench: %s\n", text.toUtf8().constData());
        failed = true;
    });
    program::createObjects();
    Form_My->show();
    while (Form_My->Timer1->isActive() && !failed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return !failed && FDM->ADOQuery1->isActive();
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    program::prepareApplication(app);
    const QStringList args = app.arguments().mid(1);
    const bool search = args.size() == 3 && args[0] == QLatin1String("search");
    if (!search && (args.size() != 2 || (args[0] != QLatin1String("startup") && args[0] != QLatin1String("grid")))) {
        std::fputs("Usage: ui-bench startup FILE | ui-bench grid FILE | ui-bench search FILE TEXT\n", stderr);
        return 2;
    }
    QTemporaryDir folder;
    if (!startUp(args[1], folder)) return 1;
    if (search) {
        Form_My->sDBGrid1->repaint();
        Form_My->sEdit1->setText(args[2]);
        QElapsedTimer t;
        t.start();
        Form_My->sBitBtn4->click();
        Form_My->sDBGrid1->repaint();
        std::printf("search \"%s\": %d rows, %.1f ms from the click to the grid painted\n", args[2].toUtf8().constData(),
                    FDM->ADOQuery1->recordCount(), double(t.nsecsElapsed()) / 1e6);
    }
    if (args[0] == QLatin1String("grid")) {
        widgets::DBGrid* grid = Form_My->sDBGrid1;
        grid->setFocus();
        grid->repaint();
        const int rows = FDM->ADOQuery1->recordCount();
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
        while (FDM->ADOQuery1->recNo() < rows - 1 && pages < 100000) {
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
    program::destroyObjects();
    return 0;
}
