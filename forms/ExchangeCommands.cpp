/*
 * Adds export, import and backup to a menu and carries them out. Each command first makes sure the
 * catalogue is open, then asks for a file, works under a wait cursor and reports the counts; an
 * empty path ends it silently. Import goes further: it shows a plan, lets the user change the
 * mode, writes only after confirmation, then reopens the queries and signals the change. The file
 * dialogs share one remembered folder.
 */
#include "forms/ExchangeCommands.h"

#include "data/exchange/Backup.h"
#include "data/exchange/Exchange.h"
#include "data/schema/CatalogueData.h"
#include "forms/FormKit.h"
#include "data/pictures/PictureStore.h"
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
    // Set to the home folder on the first call only; later calls return whatever folder was stored
    // last.
    static QString folder = QDir::homePath();
    return folder;
}

// Returns an empty path when nothing was chosen and leaves the remembered folder alone then.
// Adding a missing extension is left to the callers.
QString chooseSave(QWidget* parent, const QString& title, const QString& name, const QString& filters,
                   QString* chosenFilter)
{
    QString path =
        widgets::FileDialog::saveFileName(parent, title, QDir(lastFolder()).filePath(name), filters, chosenFilter);
    if (!path.isEmpty()) lastFolder() = QFileInfo(path).absolutePath();
    return path;
}

// Restoring in the destructor brings the cursor back even when the work throws. Qt keeps override
// cursors on a stack, so each set needs exactly one restore; a copy would restore twice, hence no
// copying.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

// The window owns this object and the menu owns the actions. The catalogue data is kept as a plain
// pointer and has to outlive the commands.
ExchangeCommands::ExchangeCommands(CatalogueData& catalogueData, QMenu* menu, QAction* before, QWidget* window)
    : QObject(window), m_data(&catalogueData), m_window(window)
{
    setObjectName(QStringLiteral("exchangeCommands"));
    exportAction = new QAction(QStringLiteral("Экспорт в таблицу…"), menu);
    exportAction->setObjectName(QStringLiteral("exportAction"));
    importAction = new QAction(QStringLiteral("Импорт из таблицы…"), menu);
    importAction->setObjectName(QStringLiteral("importAction"));
    backupAction = new QAction(QStringLiteral("Резервная копия…"), menu);
    backupAction->setObjectName(QStringLiteral("backupAction"));
    menu->insertActions(before, {exportAction, importAction, backupAction});
    // Inserted before the same action as the commands, the separator lands after them: export,
    // import, backup, separator, then `before`.
    menu->insertSeparator(before);
    widgets::connectGuarded(exportAction, &QAction::triggered, this, [this] { exportTable(); });
    widgets::connectGuarded(importAction, &QAction::triggered, this, [this] { importTable(); });
    widgets::connectGuarded(backupAction, &QAction::triggered, this, [this] { backUpCatalogue(); });
}

// The commands get the engine through here, so none of them runs on a closed catalogue: the
// exception ends the command before a dialog is shown.
db::Engine& ExchangeCommands::catalogueEngine() const
{
    if (!m_data->parts->isActive()) throw kit::Error(QStringLiteral("Каталог не открыт."));
    return m_data->connection->engine();
}

// The grid, the details and both lists show what the import wrote; a search stays a search.
void ExchangeCommands::reopenAfterImport()
{
    m_data->parts->close();
    m_data->parts->open();
    m_data->types->close();
    m_data->types->open();
    m_data->places->close();
    m_data->places->open();
    // Comes last, so slots called directly find all three queries open again with the new rows.
    emit catalogueChanged();
}

void ExchangeCommands::exportTable()
{
    // Called only for its check; the engine it returns is not needed here.
    catalogueEngine();
    const QString xlsx = QStringLiteral("Книга Excel (*.xlsx)");
    const QString csvFilter = QStringLiteral("Таблица CSV, разделитель «;» (*.csv)");
    QString filter = xlsx;
    QString path = chooseSave(m_window, QStringLiteral("Экспорт в таблицу"), QStringLiteral("Каталог.xlsx"),
                              xlsx + QStringLiteral(";;") + csvFilter, &filter);
    if (path.isEmpty()) return;
    // A known extension wins over the chosen filter: "parts.csv" stays as it is. Otherwise the
    // filter decides, so with the CSV one "parts" becomes "parts.csv" and "parts.v2" becomes
    // "parts.v2.csv".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += filter == csvFilter ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    exchange::ExportOptions o;
    o.withId = false;
    o.decimal = exchange::localeDecimal();
    o.overwrite = true; // the save dialog has asked
    std::int64_t n = 0;
    {
        // The inner block ends the wait cursor before the notice opens; the other commands do the
        // same.
        BusyCursor busy;
        n = exchange::exportTable(exchange::queryRows(*m_data->parts), path, o);
    }
    // The path is filled in last because each arg replaces the lowest marker found in the whole
    // string, and a folder name holding something like %2 would otherwise be taken for one.
    widgets::notice(forms::attentionTitle(),
                    QStringLiteral("Записано строк: %1\nв файл «%2».").arg(n).arg(QDir::toNativeSeparators(path)),
                    m_window);
}

void ExchangeCommands::importTable()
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

    QMessageBox box(QMessageBox::NoIcon, forms::attentionTitle(), QString(), QMessageBox::Ok | QMessageBox::Cancel,
                    m_window);
    box.setObjectName(QStringLiteral("ImportQuestion"));
    // Esc and the close box count as Cancel, so leaving the question that way imports nothing.
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Импортировать"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    auto* merge = new QCheckBox(QStringLiteral("Строки без id с наименованием, которое уже есть в каталоге, "
                                               "добавляют количество к этой записи"));
    merge->setObjectName(QStringLiteral("MergeByName"));
    // The message box takes ownership of the check box, which is why it is created with plain new
    // and not deleted here.
    box.setCheckBox(merge);
    // Brings the text and the buttons in line with the current plan, at the start and after each
    // change of mode. A plan that cannot be accepted disables Ok and makes Cancel the default, so
    // Enter cannot start the import.
    const auto show = [&] {
        box.setText(plan.summary()
                    + (plan.acceptable() ? QStringLiteral("\n\nИмпортировать?")
                                         : QStringLiteral("\n\nИмпорт невозможен: исправьте строки "
                                                          "таблицы. Ничего не записано.")));
        box.button(QMessageBox::Ok)->setEnabled(plan.acceptable());
        box.setDefaultButton(plan.acceptable() ? QMessageBox::Ok : QMessageBox::Cancel);
    };
    show();
    // The mode changes what the rows would do, so the plan is made afresh on each toggle. The
    // lambda works on this function's locals by reference; the connection ends with the box, which
    // is destroyed before `options` and `plan`.
    QObject::connect(merge, &QCheckBox::toggled, &box, [&](bool on) {
        widgets::guarded([&] {
            options.mode = on ? exchange::ImportMode::MergeByName : exchange::ImportMode::Update;
            BusyCursor busy;
            plan = exchange::planImport(engine, path, options);
            show();
        });
    });
    // The plan is tested once more beside the answer, so the write does not depend on the button's
    // state alone.
    if (widgets::MessageBox::exec(box) != QMessageBox::Ok || !plan.acceptable()) return;

    // Kept apart from `plan`, so the notice reports the counts of the run and not those of the
    // preview.
    exchange::ImportPlan done;
    {
        BusyCursor busy;
        // Receives the same path and options as the plan last shown, and that plan with them. If
        // it throws, the reopening is skipped and the queries stay as they were.
        done = exchange::runImport(engine, path, options, &plan);
        reopenAfterImport();
    }
    widgets::notice(
        forms::attentionTitle(),
        QStringLiteral("Импорт выполнен: добавлено записей %1, обновлено %2.").arg(done.added).arg(done.updated),
        m_window);
}

void ExchangeCommands::backUpCatalogue()
{
    db::Engine& engine = catalogueEngine();
    // Refused before a file is asked for: the archive is put together from the local catalogue and
    // a folder of picture files, while a server catalogue keeps its pictures in a table.
    if (m_data->connection->isServer())
        throw kit::Error(QStringLiteral("Каталог на сервере копируется в файл командой "
                                        "«vantorel-db copy СЕРВЕР ФАЙЛ»; его рисунки хранятся на сервере."));
    // The ISO form puts the year first, then month and day, so copies kept in one folder sort by
    // age.
    const QString name = QStringLiteral("Каталог-%1.zip").arg(QDate::currentDate().toString(Qt::ISODate));
    QString path =
        chooseSave(m_window, QStringLiteral("Резервная копия"), name, QStringLiteral("Архив zip (*.zip)"), nullptr);
    if (path.isEmpty()) return;
    // Case is ignored: "copy.ZIP" stays, "copy" becomes "copy.zip" and "copy.old" becomes
    // "copy.old.zip".
    if (QFileInfo(path).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".zip");
    backup::Summary s;
    {
        BusyCursor busy;
        // The catalogue is passed by its bare file name, without the folder; the pictures are
        // looked for under the picture store's own root.
        s = backup::write(engine, QFileInfo(m_data->connection->dataSource()).fileName(),
                          pictures::root() + QStringLiteral("/DATA"), path, true);
    }
    widgets::notice(forms::attentionTitle(),
                    QStringLiteral("Резервная копия записана: записей %1, рисунков %2,\nв файл «%3».")
                        .arg(s.rows)
                        .arg(s.pictures)
                        .arg(QDir::toNativeSeparators(path)),
                    m_window);
}
