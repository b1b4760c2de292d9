/*
 * Adds three commands to a menu: exporting the catalogue to a table, importing a CSV table and
 * writing a zip backup. Each checks that the catalogue is open, asks for a file, works under a
 * wait cursor and then reports the counts. An import is first planned and shown to the user, runs
 * only once accepted, and is followed by reopening the queries. Errors are thrown and end up in
 * the guarded connections made by the constructor.
 */
#include "forms/Unit_Exchange.h"

#include "data/Backup.h"
#include "data/Exchange.h"
#include "data/Unit_FDM.h"
#include "data/Unit_PictureStore.h"
#include "forms/Unit_FormMy.h"
#include "kit/Error.h"
#include "kit/db/Connection.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/FileDialog.h"
#include "kit/widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Within one run the dialogs open where the user last was; nothing is kept between runs.
QString& lastFolder()
{
    // Set to the home folder on the first call. The reference is returned so that callers can
    // assign a new folder through it.
    static QString folder = QDir::homePath();
    return folder;
}

QString chooseSave(QWidget* parent, const QString& title, const QString& name, const QString& filters,
                   QString* chosenFilter)
{
    QString path =
        widgets::FileDialog::saveFileName(parent, title, QDir(lastFolder()).filePath(name), filters, chosenFilter);
    // A cancelled dialog gives an empty path and leaves the remembered folder alone.
    if (!path.isEmpty()) lastFolder() = QFileInfo(path).absolutePath();
    return path;
}

// Qt stacks override cursors, so every set needs exactly one restore. The destructor gives it even
// when the work throws, and copying is deleted because a copy would restore a second time.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Serves as the check that the catalogue is open as well as the way to its engine. FDM is tested
// first, so a null one ends in the message and is not dereferenced.
db::Engine& catalogueEngine()
{
    if (!FDM || !FDM->ADOQuery1->isActive()) throw kit::Error(QStringLiteral("Каталог не открыт."));
    return FDM->ADOConnection1->engine();
}

// The grid, the details and both lists show what the import wrote; a search stays a search.
void reopenAfterImport()
{
    // Closing and opening makes each query read its rows again. The picture refresh comes last,
    // when the main query is open and has its current row back.
    FDM->ADOQuery1->close();
    FDM->ADOQuery1->open();
    FDM->ADOQuery_Tip->close();
    FDM->ADOQuery_Tip->open();
    FDM->ADOQuery_Mesto->close();
    FDM->ADOQuery_Mesto->open();
    if (Form_My) Form_My->Image_Refresh();
}

} // namespace

// The actions belong to the menu and this object to the window, so neither needs deleting by hand.
// Both insertions go in front of the same action, which gives the order N7, N8, N9, separator,
// before.
TExchangeCommands::TExchangeCommands(QMenu* menu, QAction* before, QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("ExchangeCommands"));
    N7 = new QAction(QStringLiteral("Экспорт в таблицу…"), menu);
    N7->setObjectName(QStringLiteral("N7"));
    N8 = new QAction(QStringLiteral("Импорт из таблицы…"), menu);
    N8->setObjectName(QStringLiteral("N8"));
    N9 = new QAction(QStringLiteral("Резервная копия…"), menu);
    N9->setObjectName(QStringLiteral("N9"));
    menu->insertActions(before, {N7, N8, N9});
    menu->insertSeparator(before);
    widgets::connectGuarded(N7, &QAction::triggered, this, [this] { N7Click(); });
    widgets::connectGuarded(N8, &QAction::triggered, this, [this] { N8Click(); });
    widgets::connectGuarded(N9, &QAction::triggered, this, [this] { N9Click(); });
}

void TExchangeCommands::N7Click()
{
    // Called for its check alone, so that a closed catalogue is reported before the user picks a
    // file.
    catalogueEngine();
    const QString xlsx = QStringLiteral("Книга Excel (*.xlsx)");
    const QString csvFilter = QStringLiteral("Таблица CSV, разделитель «;» (*.csv)");
    QString filter = xlsx;
    QString path = chooseSave(m_window, QStringLiteral("Экспорт в таблицу"), QStringLiteral("Каталог.xlsx"),
                              xlsx + QStringLiteral(";;") + csvFilter, &filter);
    if (path.isEmpty()) return;
    // A name without a known ending gets the one of the chosen filter: "list" with the CSV filter
    // becomes "list.csv", and "list.v2" with the Excel filter becomes "list.v2.xlsx". A typed .csv
    // or .xlsx wins over the filter.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += filter == csvFilter ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    exchange::ExportOptions o;
    o.withId = false;
    o.decimal = exchange::localeDecimal();
    o.overwrite = true; // the save dialog has asked
    std::int64_t n = 0;
    {
        // The inner scope ends the wait cursor before the notice opens.
        BusyCursor busy;
        n = exchange::exportTable(exchange::queryRows(*FDM->ADOQuery1), path, o);
    }
    // The path is filled in last, so a "%1" inside a file name is not taken for a placeholder by a
    // later arg().
    widgets::notice(AttentionTitle(),
                    QStringLiteral("Записано строк: %1\nв файл «%2».").arg(n).arg(QDir::toNativeSeparators(path)),
                    m_window);
}

void TExchangeCommands::N8Click()
{
    db::Engine& engine = catalogueEngine();
    const QString path = widgets::FileDialog::openFileName(m_window, QStringLiteral("Импорт из таблицы"), lastFolder(),
                                                           QStringLiteral("Таблица CSV (*.csv *.txt);;Все файлы (*)"));
    if (path.isEmpty()) return;
    lastFolder() = QFileInfo(path).absolutePath();

    exchange::ImportOptions options;
    // Matches the check box below, which starts unticked.
    options.mode = exchange::ImportMode::Update;
    exchange::ImportPlan plan;
    {
        BusyCursor busy;
        plan = exchange::planImport(engine, path, options);
    }

    QMessageBox box(QMessageBox::NoIcon, AttentionTitle(), QString(), QMessageBox::Ok | QMessageBox::Cancel, m_window);
    box.setObjectName(QStringLiteral("ImportQuestion"));
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Импортировать"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    auto* merge = new QCheckBox(QStringLiteral("Строки без id с наименованием, которое уже есть в каталоге, "
                                               "добавляют количество к этой записи"));
    merge->setObjectName(QStringLiteral("MergeByName"));
    box.setCheckBox(merge);
    // Text, button and default are all derived from the current plan, so this runs once at the
    // start and again after each new plan. With an unacceptable plan the import button is disabled
    // and Enter falls on Cancel.
    const auto show = [&] {
        box.setText(plan.summary()
                    + (plan.acceptable() ? QStringLiteral("\n\nИмпортировать?")
                                         : QStringLiteral("\n\nИмпорт невозможен: исправьте строки "
                                                          "таблицы. Ничего не записано.")));
        box.button(QMessageBox::Ok)->setEnabled(plan.acceptable());
        box.setDefaultButton(plan.acceptable() ? QMessageBox::Ok : QMessageBox::Cancel);
    };
    show();
    // The mode changes what the import would do, so the table is planned again on each toggle. The
    // lambda refers to locals of this method; the box as context ends the connection before they
    // go.
    QObject::connect(merge, &QCheckBox::toggled, &box, [&](bool on) {
        widgets::guarded([&] {
            options.mode = on ? exchange::ImportMode::MergeByName : exchange::ImportMode::Update;
            BusyCursor busy;
            plan = exchange::planImport(engine, path, options);
            show();
        });
    });
    // The plan is tested again and not just the button, so a refused plan cannot reach the import.
    if (widgets::MessageBox::exec(box) != QMessageBox::Ok || !plan.acceptable()) return;

    exchange::ImportPlan done;
    {
        BusyCursor busy;
        // The plan the user agreed to goes along with the file. The counts reported below come
        // from the returned result, not from that plan.
        done = exchange::runImport(engine, path, options, &plan);
        reopenAfterImport();
    }
    widgets::notice(
        AttentionTitle(),
        QStringLiteral("Импорт выполнен: добавлено записей %1, обновлено %2.").arg(done.added).arg(done.updated),
        m_window);
}

void TExchangeCommands::N9Click()
{
    db::Engine& engine = catalogueEngine();
    // Checked before the dialog, so nobody chooses a file for a backup that cannot be made here.
    if (FDM->ADOConnection1->isServer())
        throw kit::Error(QStringLiteral("Каталог на сервере копируется в файл командой "
                                        "«vantorel-db copy СЕРВЕР ФАЙЛ»; его рисунки хранятся на сервере."));
    // The ISO form puts the year first, so copies in one folder sort by day.
    const QString name = QStringLiteral("Каталог-%1.zip").arg(QDate::currentDate().toString(Qt::ISODate));
    QString path =
        chooseSave(m_window, QStringLiteral("Резервная копия"), name, QStringLiteral("Архив zip (*.zip)"), nullptr);
    if (path.isEmpty()) return;
    // Case is ignored, so "copy.ZIP" is kept as it is, while "copy.bak" becomes "copy.bak.zip".
    if (QFileInfo(path).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".zip");
    backup::Summary s;
    {
        BusyCursor busy;
        s = backup::write(engine, QFileInfo(FDM->ADOConnection1->dataSource()).fileName(),
                          Dir_Root + QStringLiteral("/DATA"), path, true);
    }
    widgets::notice(AttentionTitle(),
                    QStringLiteral("Резервная копия записана: записей %1, рисунков %2,\nв файл «%3».")
                        .arg(s.rows)
                        .arg(s.pictures)
                        .arg(QDir::toNativeSeparators(path)),
                    m_window);
}
