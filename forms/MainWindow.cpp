#include "forms/MainWindow.h"

#include "data/schema/CatalogueSchema.h"
#include "data/exchange/JetConversion.h"
#include "data/pictures/ServerPictureStore.h"
#include "data/schema/CatalogueData.h"
#include "forms/ExchangeCommands.h"
#include "forms/RecordEditor.h"
#include "forms/AboutWindow.h"
#include "forms/PictureViewer.h"
#include "forms/ListWindow.h"
#include "kit/Error.h"
#include "kit/db/DataSource.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/DBText.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/MessageBoxes.h"
#include "kit/widgets/PictureBox.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using forms::button;
using forms::label;
using forms::make;
using forms::panel;

MainWindow::MainWindow(CatalogueData& catalogueData, QWidget* parent) : QMainWindow(parent), m_data(&catalogueData)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(forms::productTitle));
    skinManager = new theme::SkinManager(this);
    skinManager->setObjectName(QStringLiteral("skinManager"));
    buildMenu();
    buildPanels();
    bindData();
    m_preview = new PreviewLoader(
        &pictures::sharedStore,
        [this] {
            auto fit = [](const widgets::PictureBox* box) {
                return [size = box->size(), stretch = box->stretch(), proportional = box->proportional(),
                        center = box->center()](QSize full) {
                    return widgets::PictureBox::drawRect(full, size, stretch, proportional, center).size();
                };
            };
            return PreviewLoader::Fits{fit(appearanceBox), fit(pinoutBox)};
        },
        this);

    startUpTimer = new QTimer(this);
    startUpTimer->setObjectName(QStringLiteral("startUpTimer"));
    startUpTimer->setInterval(1);
    // The step stops the timer before it can fail, so a failed start-up is reported once.
    connect(startUpTimer, &QTimer::timeout, this, [this] {
        // The step waits for the window's first painting: a slow or locked catalogue then finds
        // the window drawn, not black. A window started minimised is not painted.
        if (!m_painted && !isMinimized()) return;
        startUpTimer->stop();
        widgets::guarded([this] {
            try {
                openCatalogue();
            } catch (const kit::Error& e) {
                // A file another program holds leaves this window nothing to do: say what helps,
                // and try again when the user says the file is free.
                if (e.kind() != kit::Error::Kind::Busy) throw;
                if (widgets::askOkCancel(forms::attentionTitle(),
                                         e.text()
                                             + QStringLiteral("\n\nЗакройте другую программу, которая работает с этим "
                                                              "файлом, и нажмите OK, чтобы подключиться снова."),
                                         this))
                    startUpTimer->start();
            }
        });
    });
    countTimer = new QTimer(this);
    countTimer->setObjectName(QStringLiteral("countTimer"));
    countTimer->setInterval(300);
    connect(countTimer, &QTimer::timeout, this, [this] { widgets::guarded([this] { updateCount(); }); });
    // Whatever moves the current row (a click, a key, the wheel, a search, a save, a delete) is
    // followed here; a held key reads nothing until it lets go.
    previewTimer = new QTimer(this);
    previewTimer->setObjectName(QStringLiteral("previewTimer"));
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(100);
    connect(previewTimer, &QTimer::timeout, this, [this] { widgets::guarded([this] { refreshPreview(); }); });
    connect(m_data->partsSource, &db::DataSource::currentChanged, this, [this] { schedulePreview(); });
    startUpTimer->start();
    countTimer->start();

    widgets::guarded([this] { applySkin(); });
    // The client area below the menu bar is 1008 × 709; the skin decides the bar's height.
    menuBar()->ensurePolished();
    resize(1008, 709 + menuBar()->sizeHint().height());
    auto* placement = new widgets::WindowPlacement(this, nullptr); // centred on the desktop
    placement->setMinimumOuterSize({816, 659});
    // Enter presses the focused button; in the search box and a cell it keeps its own meaning.
    widgets::setWindowKeys(this, widgets::EscKey::Default, widgets::EnterKey::PressFocusedButton);
}

MainWindow::~MainWindow() = default;

void MainWindow::setDialogs(const Dialogs& dialogs)
{
    m_dialogs = dialogs;
    connect(m_dialogs.editor, &RecordEditor::saved, this, [this](qint64 id) {
        m_preview->forget(id);
        schedulePreview();
    });
}

void MainWindow::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenu"));
    bar->setAccessibleName(QStringLiteral("Главное меню"));
    fileMenu = bar->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    exitAction = fileMenu->addAction(QStringLiteral("Выход"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    exitAction->setIcon(theme::icon(theme::Icon::Exit));
    auto* exchange = new ExchangeCommands(*m_data, fileMenu, exitAction, this);
    connect(exchange, &ExchangeCommands::catalogueChanged, this, [this] { schedulePreview(); });
    listsMenu = bar->addMenu(QStringLiteral("БД"));
    listsMenu->setObjectName(QStringLiteral("listsMenu"));
    typesAction = listsMenu->addAction(QStringLiteral("ДОП. БД \"Тип\""));
    typesAction->setObjectName(QStringLiteral("typesAction"));
    placesAction = listsMenu->addAction(QStringLiteral("ДОП БД \"Места хранения\""));
    placesAction->setObjectName(QStringLiteral("placesAction"));
    helpMenu = bar->addMenu(QStringLiteral("Справка"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    aboutAction = helpMenu->addAction(QStringLiteral("О Программе"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    aboutAction->setIcon(theme::icon(theme::Icon::Information));
    widgets::connectGuarded(exitAction, &QAction::triggered, this, [this] { exitProgram(); });
    widgets::connectGuarded(typesAction, &QAction::triggered, this, [this] { showTypes(); });
    widgets::connectGuarded(placesAction, &QAction::triggered, this, [this] { showPlaces(); });
    widgets::connectGuarded(aboutAction, &QAction::triggered, this, [this] { showAbout(); });
}

void MainWindow::buildPanels()
{
    dockPanels();
    buildTopPanel();
    buildBottomPanel();
    buildPreview();
    buildDetails();
    setUpGrid();

    setTabOrder(addButton, editButton);
    setTabOrder(editButton, deleteButton);
    setTabOrder(deleteButton, resetButton);
    setTabOrder(resetButton, searchButton);
    setTabOrder(searchButton, searchBox);
    setTabOrder(searchBox, grid);
    setTabOrder(grid, viewAppearanceButton);
    setTabOrder(viewAppearanceButton, viewPinoutButton);

    widgets::connectGuarded(addButton, &QPushButton::clicked, this, [this] { addRecord(); });
    widgets::connectGuarded(editButton, &QPushButton::clicked, this, [this] { editRecord(); });
    widgets::connectGuarded(deleteButton, &QPushButton::clicked, this, [this] { deleteRecord(); });
    widgets::connectGuarded(searchButton, &QPushButton::clicked, this, [this] { search(); });
    widgets::connectGuarded(searchBox, &QLineEdit::returnPressed, this, [this] { search(); });
    searchBox->installEventFilter(this); // Esc
    widgets::connectGuarded(resetButton, &QPushButton::clicked, this, [this] { resetSearch(); });
    widgets::connectGuarded(viewAppearanceButton, &QPushButton::clicked, this, [this] { viewAppearance(); });
    widgets::connectGuarded(viewPinoutButton, &QPushButton::clicked, this, [this] { viewPinout(); });
    // A click on the row already current reads its pictures again, as they may have changed.
    connect(grid, &widgets::DBGrid::cellClick, this, [this] { schedulePreview(); });
}

// Top and bottom panels across the width, the details panel on the left, the grid in the rest:
// only the grid grows with the window.
void MainWindow::dockPanels()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    topPanel = panel(client, "topPanel");
    topPanel->setFixedHeight(57);
    auto* middle = new QWidget(client);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    detailsPanel = panel(middle, "detailsPanel");
    detailsPanel->setFixedWidth(187);
    grid = make<widgets::DBGrid>(middle, "grid");
    grid->setAccessibleName(QStringLiteral("Каталог"));
    row->addWidget(detailsPanel);
    row->addWidget(grid, 1);
    bottomPanel = panel(client, "bottomPanel");
    bottomPanel->setFixedHeight(41);
    column->addWidget(topPanel);
    column->addWidget(middle, 1);
    column->addWidget(bottomPanel);
}

// The record commands and the search.
void MainWindow::buildTopPanel()
{
    addButton = button(topPanel, "addButton", {5, 18, 75, 25}, QStringLiteral("Добавить"));
    editButton = button(topPanel, "editButton", {86, 18, 75, 25}, QStringLiteral("Изменить"));
    deleteButton = button(topPanel, "deleteButton", {167, 18, 75, 25}, QStringLiteral("Удалить"));
    searchPanel = make<QFrame>(topPanel, "searchPanel", {248, 0, 463, 55});
    searchPanel->setFrameShape(QFrame::NoFrame);
    searchBox = make<QLineEdit>(searchPanel, "searchBox", {34, 18, 263, 21});
    searchBox->setAccessibleName(QStringLiteral("Поиск по наименованию"));
    searchButton = button(searchPanel, "searchButton", {303, 18, 75, 25}, QStringLiteral("Поиск"));
    resetButton = button(searchPanel, "resetButton", {384, 18, 75, 25}, QStringLiteral("Сброс"));
}

// The navigator and the count.
void MainWindow::buildBottomPanel()
{
    using B = widgets::DBNavigator;
    navigator = make<widgets::DBNavigator>(bottomPanel, "navigator", {10, 6, 169, 29});
    navigator->setVisibleButtons({B::First, B::Prior, B::Next, B::Last, B::Refresh});
    countLabel = label(bottomPanel, "countLabel", QStringLiteral("countLabel"), {193, 16});
}

// The two preview boxes with their view buttons, and the hidden placeholder's box.
void MainWindow::buildPreview()
{
    appearanceCaption = label(detailsPanel, "appearanceCaption", QStringLiteral("Внешний вид"), {8, 8});
    appearanceBox = make<widgets::PictureBox>(detailsPanel, "appearanceBox", {10, 25, 167, 120});
    viewAppearanceButton = button(detailsPanel, "viewAppearanceButton", {146, 151, 34, 34}, QString(),
                                  QStringLiteral("Просмотр: внешний вид"));
    pinoutCaption = label(detailsPanel, "pinoutCaption", QStringLiteral("Распиновка"), {8, 179});
    pinoutBox = make<widgets::PictureBox>(detailsPanel, "pinoutBox", {10, 198, 167, 120});
    viewPinoutButton =
        button(detailsPanel, "viewPinoutButton", {146, 324, 34, 34}, QString(), QStringLiteral("Просмотр: распиновка"));
    for (QPushButton* b : {viewAppearanceButton, viewPinoutButton}) {
        b->setIcon(theme::icon(theme::Icon::Zoom));
        b->setIconSize({32, 32});
    }
    for (widgets::PictureBox* box : {appearanceBox, pinoutBox}) {
        box->setStretch(true);
        box->setProportional(true);
        box->setCenter(true);
        box->setTransparent(true);
    }
    appearanceBox->setAccessibleName(appearanceCaption->text());
    pinoutBox->setAccessibleName(pinoutCaption->text());

    placeholderBox = make<widgets::PictureBox>(this, "placeholderBox", {544, 480, 105, 105});
    placeholderBox->hide();
    placeholderBox->setPicture(pictures::placeholder());
    appearanceBox->setPicture(pictures::placeholder());
    pinoutBox->setPicture(pictures::placeholder());
}

// The current record's name, quantity, type and place, each under its bold caption.
void MainWindow::buildDetails()
{
    auto detail = [this](const char* name, QPoint at, const char* field) {
        auto* t = make<widgets::DBText>(detailsPanel, name, {at, QSize(134, 17)});
        t->setDataField(QString::fromLatin1(field));
        return t;
    };
    nameCaption = label(detailsPanel, "nameCaption", QStringLiteral("Наименование"), {8, 364});
    nameText = detail("nameText", {27, 383}, "Naimenovanie");
    quantityCaption = label(detailsPanel, "quantityCaption", QStringLiteral("Количество"), {8, 406});
    quantityText = detail("quantityText", {27, 425}, "kolvo");
    typeCaption = label(detailsPanel, "typeCaption", QStringLiteral("Тип"), {10, 448});
    typeText = detail("typeText", {27, 467}, "tip");
    placeCaption = label(detailsPanel, "placeCaption", QStringLiteral("Место хранения"), {10, 490});
    placeText = detail("placeText", {27, 509}, "mesto");
    for (QLabel* caption : {nameCaption, quantityCaption, typeCaption, placeCaption}) {
        theme::applyOwnColours(caption, theme::Role::DetailCaption);
        caption->adjustSize();
    }
    nameText->setSpokenCaption(nameCaption->text());
    quantityText->setSpokenCaption(quantityCaption->text());
    typeText->setSpokenCaption(typeCaption->text());
    placeText->setSpokenCaption(placeCaption->text());
}

// A read-only grid; its colours follow the skin.
void MainWindow::setUpGrid() { forms::skinGrid(grid, /*editable=*/false); }

void MainWindow::bindData()
{
    grid->setDataSource(m_data->partsSource);
    navigator->setDataSource(m_data->partsSource);
    for (widgets::DBText* t : {placeText, nameText, quantityText, typeText}) t->setDataSource(m_data->partsSource);
}

void MainWindow::applySkin()
{
    skinManager->setActive(false);
    skinManager->setSkinDirectory(catalogue::applicationFolder() + QStringLiteral("Data"));
    skinManager->setName(QStringLiteral("Garnet II"));
    skinManager->setActive(true);
    pictures::setRoot(QDir::toNativeSeparators(QDir::currentPath()));
}

void MainWindow::openCatalogue()
{
    m_exitConfirmed = false;
    m_data->connection->close();
    m_data->connection->setLocation(catalogue::location());
    try {
        m_data->connection->open();
    } catch (const db::Error& e) {
        // The old program's folder unpacked over: its Jet catalogue sits where ours belongs.
        if (e.kind() != db::Error::Kind::ForeignFormat || e.args().value(0) != QLatin1String("Jet")
            || e.path().isEmpty())
            throw;
        const QString path = QDir::toNativeSeparators(e.path());
        if (!widgets::askOkCancel(
                forms::attentionTitle(),
                QStringLiteral("Файл каталога \"%1\" — база данных старой версии программы (Microsoft Jet). "
                               "Преобразовать его в новый формат? Старый файл останется рядом как %2, "
                               "изображения не изменятся.")
                    .arg(path, QFileInfo(jetConversion::backupPath(e.path())).fileName()),
                this)) {
            startUpTimer->stop();
            return;
        }
        {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            jetConversion::convert(e.path());
        }
        m_data->connection->open();
    }
    // A server catalogue keeps its pictures in its own database.
    if (m_data->connection->isServer()) pictures::setStore(pictures::storeFor(*m_data->connection));
    pictures::sweepAbandoned();
    m_data->parts->open();
    m_data->places->open();
    m_data->types->open();
    startUpTimer->stop();
}

void MainWindow::updateCount()
{
    // A closed catalogue has no count; the label then shows nothing rather than an error.
    const db::Query* q = m_data->parts;
    countLabel->setText(q && q->isActive() ? QStringLiteral("Всего записей - ") + QString::number(q->recordCount())
                                           : QString());
    countLabel->adjustSize();
}

void MainWindow::paintEvent(QPaintEvent* e)
{
    QMainWindow::paintEvent(e);
    m_painted = true;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (m_exitConfirmed) {
        e->accept();
        return;
    }
    bool ok = false;
    widgets::guarded([&] { ok = forms::askExit(this); });
    if (ok) e->accept();
    else e->ignore();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Esc empties the search box; the result stays until the next search or reset.
    if (watched == searchBox && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape
        && !searchBox->text().isEmpty()) {
        searchBox->clear();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::setVisible(bool visible)
{
    // The client area below the menu bar is 1008 × 709 however high the skin makes the bar;
    // settled before the window is placed by its outer size.
    if (visible && !m_sized) {
        m_sized = true;
        if (layout()) layout()->activate();
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) resize(1008, 709 + menuBar()->height());
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::exitProgram()
{
    if (!forms::askExit(this)) return;
    m_exitConfirmed = true;
    close();
}

void MainWindow::showTypes() { m_dialogs.types->exec(); }
void MainWindow::showPlaces() { m_dialogs.places->exec(); }
void MainWindow::showAbout() { m_dialogs.about->exec(); }
void MainWindow::addRecord()
{
    const std::optional<qint64> returnTo =
        m_data->parts->rowCount() > 0 ? std::optional(m_data->partId->asInteger()) : std::nullopt;
    // A new record's slots are written whatever they end up holding.
    m_dialogs.editor->setSlotPicture(1, {pictures::placeholder(), std::nullopt});
    m_dialogs.editor->setSlotPicture(2, {pictures::placeholder(), std::nullopt});
    m_data->parts->insert();
    showEditor(forms::windowTitle(QStringLiteral("Добавить")), QStringLiteral("Добавить"), returnTo);
}

void MainWindow::editRecord()
{
    if (m_data->parts->recordCount() == 0) {
        widgets::notice(forms::attentionTitle(), QStringLiteral("Нет записей для изменения!!!"), this);
        return;
    }
    const qint64 id = m_data->partId->asInteger();
    for (int slot = 1; slot <= 2; ++slot) {
        // A slot that cannot be read is told once and shows empty; the record is still edited, and
        // a picture loaded into the slot replaces the file.
        try {
            m_dialogs.editor->setSlotPicture(slot, pictures::load(slot, id));
        } catch (const kit::Error& e) {
            widgets::showErrorReport(e.text());
            m_dialogs.editor->setSlotPicture(slot, {pictures::placeholder(), pictures::store().version(slot, id)});
        }
    }
    m_data->parts->edit();
    showEditor(forms::windowTitle(QStringLiteral("Изменить")), QStringLiteral("Сохранить"), id);
}

void MainWindow::showEditor(const QString& title, const QString& saveCaption, std::optional<qint64> returnTo)
{
    std::optional<qint64> saved;
    const QMetaObject::Connection listening =
        connect(m_dialogs.editor, &RecordEditor::saved, this, [&saved](qint64 id) { saved = id; });
    const auto stopListening = qScopeGuard([listening] { QObject::disconnect(listening); });
    m_dialogs.editor->setWindowTitle(title);
    m_dialogs.editor->saveButton->setText(saveCaption);
    m_dialogs.editor->exec();
    // The statement in force runs again: a search stays a search.
    m_data->parts->close();
    m_data->parts->open();
    if (const std::optional<qint64> id = saved ? saved : returnTo) goToRecord(*id);
}

void MainWindow::goToRecord(qint64 id)
{
    // A record the result no longer holds (a search it stopped matching) leaves the first row.
    db::Query* q = m_data->parts;
    const int key = m_data->partId->index();
    for (int row = 0; row < q->rowCount(); ++row) {
        if (q->cellValue(row, key).toInteger() != id) continue;
        q->moveTo(row);
        return;
    }
}

void MainWindow::deleteRecord()
{
    if (m_data->parts->recordCount() == 0) {
        widgets::notice(forms::attentionTitle(), QStringLiteral("Нет записей для удаления!!!"), this);
        return;
    }
    if (!widgets::askOkCancel(forms::attentionTitle(), QStringLiteral("Вы действительно хотите удалить запись?"), this))
        return;
    const qint64 id = m_data->partId->asInteger();
    // The row goes first: a refused delete must not cost the record its pictures.
    m_data->parts->remove();
    pictures::remove(1, id);
    pictures::remove(2, id);
    m_preview->forget(id);
}
void MainWindow::search()
{
    // Blanks around the fragment are dropped: a box of blanks starts no search.
    const QString text = searchBox->text().trimmed();
    if (text.isEmpty()) return;
    const db::Value pattern = catalogue::searchPattern(text); // a refused fragment leaves the grid alone
    m_data->parts->close();
    m_data->parts->sqlClear();
    for (const QString& line : catalogue::searchSql()) m_data->parts->sqlAdd(line);
    m_data->parts->setParameter(catalogue::searchParameter(), pattern);
    m_data->parts->open();
}

void MainWindow::resetSearch()
{
    m_data->parts->close();
    m_data->parts->sqlClear();
    for (const QString& line : catalogue::allRowsSql()) m_data->parts->sqlAdd(line);
    m_data->parts->open();
}
void MainWindow::viewAppearance() { view(1, QStringLiteral("Внешний вид")); }
void MainWindow::viewPinout() { view(2, QStringLiteral("Распиновка")); }

void MainWindow::view(int slot, const QString& purpose)
{
    // The current record's picture even when its preview has not come yet.
    const db::Query* q = m_data->parts;
    picture::Picture shown = (slot == 1 ? appearanceBox : pinoutBox)->picture();
    if (!previewIdle() && !q->isEditing())
        shown = q->rowCount() > 0 ? pictures::load(slot, m_data->partId->asInteger()).picture : pictures::placeholder();
    m_dialogs.viewer->pictureBox->setPicture(shown);
    m_dialogs.viewer->setWindowTitle(forms::windowTitle(purpose));
    m_dialogs.viewer->exec();
}

void MainWindow::schedulePreview() { previewTimer->start(); }

void MainWindow::refreshPreview()
{
    const db::Query* q = m_data->parts;
    if (q->isEditing()) return; // the editor is up; the catalogue is read again when it closes
    if (q->rowCount() == 0) {
        m_preview->cancel();
        appearanceBox->setPicture(pictures::placeholder());
        pinoutBox->setPicture(pictures::placeholder());
        return;
    }
    const qint64 id = m_data->partId->asInteger();
    m_preview->request(id, [this, q](const PreviewLoader::Slots& pictures) {
        widgets::guarded([&] { showPreview(pictures); });
        // The rows a Next, a Prior or a click beside this one lands on.
        std::vector<qint64> neighbours;
        for (const int row : {q->recNo() + 1, q->recNo() - 1})
            if (row >= 0 && row < q->rowCount())
                neighbours.push_back(q->cellValue(row, m_data->partId->index()).toInteger());
        m_preview->prefetch(neighbours);
    });
}

void MainWindow::showPreview(const PreviewLoader::Slots& pictures)
{
    // In slot order, as they were read one after the other: a failed slot 1 leaves slot 2 alone.
    const std::array<widgets::PictureBox*, 2> boxes = {appearanceBox, pinoutBox};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!pictures[i].error.isEmpty()) throw kit::Error(pictures[i].error);
        boxes[i]->setPicture(pictures[i].picture);
    }
}

bool MainWindow::previewIdle() const { return !previewTimer->isActive() && m_preview->idle(); }
