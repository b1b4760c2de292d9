/*
 * Builds the main window in code, opens the catalogue and runs the record commands. The
 * constructor only creates controls and starts two timers; the catalogue is opened by Timer1's
 * step once the window has been painted. The grid, the navigator and the detail texts share one
 * data source, so moving in one moves the others, while the pictures are not bound to it and
 * change through Image_Refresh. Search, reset and the editor work on the same query object, by
 * closing it and opening it again. Errors in button and timer handlers pass through the guarded
 * wrappers.
 */
#include "forms/Unit_FormMy.h"

#include "data/CatalogueSchema.h"
#include "data/JetConversion.h"
#include "data/ServerPictureStore.h"
#include "data/Unit_FDM.h"
#include "forms/Unit_Exchange.h"
#include "forms/Unit_Form_AddEdit.h"
#include "forms/Unit_Form_Help.h"
#include "forms/Unit_Form_ViewImage.h"
#include "forms/Unit_Mesto.h"
#include "forms/Unit_Tip.h"
#include "kit/Error.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TForm_My* Form_My = nullptr;
// Set by N4Click once the user has agreed to leave, read by closeEvent to skip a second question,
// and put back to false by each run of Timer1Timer.
bool Exit_Confirmed = false;

using forms::button;
using forms::label;
using forms::make;
using forms::panel;

// The order matters: the panels must exist before the preview loader, whose callback reads sImage1
// and sImage2, and both must exist before a timer step can touch them.
TForm_My::TForm_My(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form_My"));
    setWindowTitle(QString::fromUtf8(ProductTitle));
    sSkinManager1 = new theme::SkinManager(this);
    sSkinManager1->setObjectName(QStringLiteral("sSkinManager1"));
    buildMenu();
    buildPanels();
    // Only the address of Shared_Picture_Store is handed over here, ahead of the moment when
    // Timer1Timer may choose a server's store.
    m_preview = new PreviewLoader(
        &Shared_Picture_Store,
        [this] {
            // The inner function keeps copies of the box's size and flags, not the box, so calling
            // it later does not touch the widget. The outer callback reads the boxes each time it
            // is called, so a changed box size is picked up then.
            auto fit = [](const widgets::PictureBox* box) {
                return [size = box->size(), stretch = box->stretch(), proportional = box->proportional(),
                        center = box->center()](QSize full) {
                    return widgets::PictureBox::drawRect(full, size, stretch, proportional, center).size();
                };
            };
            return PreviewLoader::Fits{fit(sImage1), fit(sImage2)};
        },
        this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // With a 1 ms interval the step follows closely on the first painting; until then each tick
    // returns at once.
    Timer1->setInterval(1);
    // The step stops the timer before it can fail, so a failed start-up is reported once.
    connect(Timer1, &QTimer::timeout, this, [this] {
        // The step waits for the window's first painting: a slow or locked catalogue then finds
        // the window drawn, not black. A window started minimised is not painted.
        if (!m_painted && !isMinimized()) return;
        // A question box runs its own event loop, in which a running timer would go on ticking and
        // enter the step again while the first one is still waiting for an answer. Timer1Timer
        // itself stops the timer only at its end, so the stop has to be here.
        Timer1->stop();
        widgets::guarded([this] {
            try {
                Timer1Timer();
            } catch (const kit::Error& e) {
                // A file another program holds leaves this window nothing to do: say what helps,
                // and try again when the user says the file is free.
                if (e.kind() != kit::Error::Kind::Busy) throw;
                // OK starts the timer again, and its next tick repeats the whole step from closing
                // the connection on. Cancel leaves the timer stopped: the window stays open
                // without a catalogue.
                if (widgets::askOkCancel(AttentionTitle(),
                                         e.text()
                                             + QStringLiteral("\n\nЗакройте другую программу, которая работает с этим "
                                                              "файлом, и нажмите OK, чтобы подключиться снова."),
                                         this))
                    Timer1->start();
            }
        });
    });
    Timer_RefreshKolvo = new QTimer(this);
    Timer_RefreshKolvo->setObjectName(QStringLiteral("Timer_RefreshKolvo"));
    // The count is polled about three times a second, so the commands that change the rows need
    // not update the label themselves.
    Timer_RefreshKolvo->setInterval(300);
    connect(Timer_RefreshKolvo, &QTimer::timeout, this,
            [this] { widgets::guarded([this] { Timer_RefreshKolvoTimer(); }); });
    Timer1->start();
    Timer_RefreshKolvo->start();

    // Timer ticks are delivered by the event loop, so although the timers are already started, the
    // skin is normally set before the first step runs.
    widgets::guarded([this] { FormCreate(); });
    // The client area below the menu bar is 1008 × 709; the skin decides the bar's height.
    menuBar()->ensurePolished();
    // A first estimate from the bar's size hint; setVisible corrects it with the bar's real
    // height.
    resize(1008, 709 + menuBar()->sizeHint().height());
    auto* placement = new widgets::WindowPlacement(this, nullptr); // centred on the desktop
    placement->setMinimumOuterSize({816, 659});
    // Enter presses the focused button; in the search box and a cell it keeps its own meaning.
    widgets::setWindowKeys(this, widgets::EscKey::Default, widgets::EnterKey::PressFocusedButton);
}

TForm_My::~TForm_My()
{
    // The global is cleared only if it still names this window, so destroying a second instance
    // does not take the first one's pointer away.
    if (Form_My == this) Form_My = nullptr;
}

void TForm_My::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setAccessibleName(QStringLiteral("Главное меню"));
    Afqk1 = bar->addMenu(QStringLiteral("Файл"));
    Afqk1->setObjectName(QStringLiteral("Afqk1"));
    N4 = Afqk1->addAction(QStringLiteral("Выход"));
    N4->setObjectName(QStringLiteral("N4"));
    N4->setIcon(theme::icon(theme::Icon::Exit));
    // The exchange items are inserted above N4, so that action has to be in the menu already.
    new TExchangeCommands(Afqk1, N4, this);
    N1 = bar->addMenu(QStringLiteral("БД"));
    N1->setObjectName(QStringLiteral("N1"));
    N5 = N1->addAction(QStringLiteral("ДОП. БД \"Тип\""));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = N1->addAction(QStringLiteral("ДОП БД \"Места хранения\""));
    N6->setObjectName(QStringLiteral("N6"));
    N2 = bar->addMenu(QStringLiteral("Справка"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N2->addAction(QStringLiteral("О Программе"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setIcon(theme::icon(theme::Icon::Information));
    widgets::connectGuarded(N4, &QAction::triggered, this, [this] { N4Click(); });
    widgets::connectGuarded(N5, &QAction::triggered, this, [this] { N5Click(); });
    widgets::connectGuarded(N6, &QAction::triggered, this, [this] { N6Click(); });
    widgets::connectGuarded(N3, &QAction::triggered, this, [this] { N3Click(); });
}

void TForm_My::buildPanels()
{
    // This comes first because it creates the panels that the next four steps use as parents, and
    // the grid that setUpGrid changes.
    dockPanels();
    buildTopPanel();
    buildBottomPanel();
    buildPreview();
    buildDetails();
    setUpGrid();

    // Each call places its second control right after its first, so the pairs must run from the
    // front of the chain to the end. The reset button sBitBtn6 comes before the search button
    // sBitBtn4, unlike their order on the screen.
    setTabOrder(sBitBtn_Add, sBitBtn1);
    setTabOrder(sBitBtn1, sBitBtn2);
    setTabOrder(sBitBtn2, sBitBtn6);
    setTabOrder(sBitBtn6, sBitBtn4);
    setTabOrder(sBitBtn4, sEdit1);
    setTabOrder(sEdit1, sDBGrid1);
    setTabOrder(sDBGrid1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn6);

    widgets::connectGuarded(sBitBtn_Add, &QPushButton::clicked, this, [this] { sBitBtn_AddClick(); });
    widgets::connectGuarded(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    widgets::connectGuarded(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    widgets::connectGuarded(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    widgets::connectGuarded(sBitBtn6, &QPushButton::clicked, this, [this] { sBitBtn6Click(); });
    widgets::connectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    widgets::connectGuarded(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    widgets::connectGuarded(sDBGrid1, &widgets::DBGrid::cellClick, this,
                            [this](int clicked) { sDBGrid1CellClick(clicked); });
    widgets::connectGuarded(sDBNavigator2, &widgets::DBNavigator::clicked, this, [this] { sDBNavigator2Click(); });
}

// Top and bottom panels across the width, the details panel on the left, the grid in the rest:
// only the grid grows with the window.
void TForm_My::dockPanels()
{
    // QMainWindow lays out its own menu bar and central widget, so the docked panels need this
    // widget to carry their layout.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    sPanel1 = panel(client, "sPanel1");
    sPanel1->setFixedHeight(57);
    auto* middle = new QWidget(client);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sPanel3 = panel(middle, "sPanel3");
    sPanel3->setFixedWidth(187);
    sDBGrid1 = make<widgets::DBGrid>(middle, "sDBGrid1");
    sDBGrid1->setAccessibleName(QStringLiteral("Каталог"));
    row->addWidget(sPanel3);
    // The stretch of 1 gives the grid the width left by the fixed panel: in a client area 1008
    // wide that is 1008 - 187 = 821.
    row->addWidget(sDBGrid1, 1);
    sPanel2 = panel(client, "sPanel2");
    sPanel2->setFixedHeight(41);
    column->addWidget(sPanel1);
    // The middle row likewise takes the height left by the two bars: 709 - 57 - 41 = 611.
    column->addWidget(middle, 1);
    column->addWidget(sPanel2);
}

// The record commands and the search.
void TForm_My::buildTopPanel()
{
    // The rectangles are x, y, width and height inside the panel. Buttons stand 6 pixels apart:
    // the first ends at 5 + 75 = 80 and the next starts at 86. Changing one width means moving
    // everything to its right, sPanel4 included.
    sBitBtn_Add = button(sPanel1, "sBitBtn_Add", {5, 18, 75, 25}, QStringLiteral("Добавить"));
    sBitBtn1 = button(sPanel1, "sBitBtn1", {86, 18, 75, 25}, QStringLiteral("Изменить"));
    sBitBtn2 = button(sPanel1, "sBitBtn2", {167, 18, 75, 25}, QStringLiteral("Удалить"));
    sPanel4 = make<QFrame>(sPanel1, "sPanel4", {248, 0, 463, 55});
    sPanel4->setFrameShape(QFrame::NoFrame);
    sEdit1 = make<QLineEdit>(sPanel4, "sEdit1", {34, 18, 263, 21});
    sEdit1->setAccessibleName(QStringLiteral("Поиск по наименованию"));
    sBitBtn4 = button(sPanel4, "sBitBtn4", {303, 18, 75, 25}, QStringLiteral("Поиск"));
    sBitBtn6 = button(sPanel4, "sBitBtn6", {384, 18, 75, 25}, QStringLiteral("Сброс"));
}

// The navigator and the count.
void TForm_My::buildBottomPanel()
{
    using B = widgets::DBNavigator;
    sDBNavigator2 = make<widgets::DBNavigator>(sPanel2, "sDBNavigator2", {10, 6, 169, 29});
    // Only moving and refreshing are offered; adding, changing and deleting go through the
    // window's own buttons, which also look after the pictures.
    sDBNavigator2->setVisibleButtons({B::First, B::Prior, B::Next, B::Last, B::Refresh});
    // This text is replaced at the first tick of Timer_RefreshKolvo.
    sLabel1 = label(sPanel2, "sLabel1", QStringLiteral("sLabel1"), {193, 16});
}

// The two preview boxes with their view buttons, and the hidden placeholder's box.
void TForm_My::buildPreview()
{
    sLabel2 = label(sPanel3, "sLabel2", QStringLiteral("Внешний вид"), {8, 8});
    sImage1 = make<widgets::PictureBox>(sPanel3, "sImage1", {10, 25, 167, 120});
    BitBtn1 = button(sPanel3, "BitBtn1", {146, 151, 34, 34}, QString(), QStringLiteral("Просмотр: внешний вид"));
    sLabel3 = label(sPanel3, "sLabel3", QStringLiteral("Распиновка"), {8, 179});
    sImage2 = make<widgets::PictureBox>(sPanel3, "sImage2", {10, 198, 167, 120});
    BitBtn6 = button(sPanel3, "BitBtn6", {146, 324, 34, 34}, QString(), QStringLiteral("Просмотр: распиновка"));
    for (QPushButton* b : {BitBtn1, BitBtn6}) {
        b->setIcon(theme::icon(theme::Icon::Zoom));
        b->setIconSize({32, 32});
    }
    for (widgets::PictureBox* box : {sImage1, sImage2}) {
        // The preview loader's callback reads the first three of these settings, so changing them
        // also changes the size worked out for the loaded pictures.
        box->setStretch(true);
        box->setProportional(true);
        box->setCenter(true);
        box->setTransparent(true);
    }
    sImage1->setAccessibleName(sLabel2->text());
    sImage2->setAccessibleName(sLabel3->text());

    sImage3 = make<widgets::PictureBox>(this, "sImage3", {544, 480, 105, 105});
    // A child that is not hidden explicitly would appear together with the window.
    sImage3->hide();
    sImage3->setPicture(Placeholder_Picture());
    sImage1->setPicture(Placeholder_Picture());
    sImage2->setPicture(Placeholder_Picture());
}

// The current record's name, quantity, type and place, each under its bold caption.
void TForm_My::buildDetails()
{
    // The control names do not follow the order on the screen: DBText2, DBText3 and DBText4 come
    // first and DBText1 is the last, so match a text to its caption by position and not by number.
    auto detail = [this](const char* name, QPoint at, const char* field) {
        auto* t = make<widgets::DBText>(sPanel3, name, {at, QSize(134, 17)});
        t->setDataField(QString::fromLatin1(field));
        return t;
    };
    Label1 = label(sPanel3, "Label1", QStringLiteral("Наименование"), {8, 364});
    DBText2 = detail("DBText2", {27, 383}, "Naimenovanie");
    Label2 = label(sPanel3, "Label2", QStringLiteral("Количество"), {8, 406});
    DBText3 = detail("DBText3", {27, 425}, "kolvo");
    Label3 = label(sPanel3, "Label3", QStringLiteral("Тип"), {10, 448});
    DBText4 = detail("DBText4", {27, 467}, "tip");
    Label4 = label(sPanel3, "Label4", QStringLiteral("Место хранения"), {10, 490});
    DBText1 = detail("DBText1", {27, 509}, "mesto");
    for (QLabel* caption : {Label1, Label2, Label3, Label4}) {
        theme::applyOwnColours(caption, theme::Role::DetailCaption);
        // Measured after the role is applied, so that the label's size fits its final look.
        caption->adjustSize();
    }
    // The spoken captions repeat the visible ones, paired by position: DBText1 goes with Label4.
    DBText2->setSpokenCaption(Label1->text());
    DBText3->setSpokenCaption(Label2->text());
    DBText4->setSpokenCaption(Label3->text());
    DBText1->setSpokenCaption(Label4->text());
}

// A read-only grid; its colours follow the skin.
void TForm_My::setUpGrid()
{
    theme::applyOwnColours(sDBGrid1, theme::Role::DataGrid);
    sDBGrid1->setIndicatorColour(theme::gridTextColour());
    // The grid is the connection's context object, so Qt drops the connection when the grid is
    // destroyed and the captured pointer is not used after that.
    connect(theme::Appearance::instance(), &theme::Appearance::changed, sDBGrid1,
            [grid = sDBGrid1] { grid->setIndicatorColour(theme::gridTextColour()); });
    // Editing in cells is off because a record is changed in the editor dialog, which stores its
    // pictures along with it. Designated initializers must keep the order in which the fields are
    // declared.
    sDBGrid1->setOptions({.editing = false,
                          .tabs = false,
                          .confirmDelete = true,
                          .cancelOnExit = true,
                          .titles = true,
                          .indicator = true});
}

void TForm_My::bindDataModule()
{
    // FDM is used without a test, so the data module must be created before this call.
    sDBGrid1->setDataSource(FDM->DataSource1);
    sDBNavigator2->setDataSource(FDM->DataSource1);
    for (widgets::DBText* t : {DBText1, DBText2, DBText3, DBText4}) t->setDataSource(FDM->DataSource1);
}

// The directory and the name are set while the skin is switched off, and it is switched on last,
// when both are known.
void TForm_My::FormCreate()
{
    sSkinManager1->setActive(false);
    // The two parts are joined without a separator, so Application_Folder() has to end with one.
    sSkinManager1->setSkinDirectory(Application_Folder() + QStringLiteral("Data"));
    sSkinManager1->setName(QStringLiteral("Garnet II"));
    sSkinManager1->setActive(true);
    // This is the process's current directory at start-up, which need not be the folder the
    // program lies in.
    Dir_Root = QDir::toNativeSeparators(QDir::currentPath());
}

// Opens the connection, offers to convert an old Jet file if one is found, picks the picture store
// and then opens the three queries. An error leaves through the exception to Timer1's handler,
// which decides between asking for another try and reporting it.
void TForm_My::Timer1Timer()
{
    Exit_Confirmed = false;
    // The step can run again after a busy file, so it starts from a closed connection each time.
    FDM->ADOConnection1->close();
    FDM->ADOConnection1->setConnectionString(Catalogue_Connection_String());
    try {
        FDM->ADOConnection1->open();
    } catch (const db::Error& e) {
        // The old program's folder unpacked over: its Jet catalogue sits where ours belongs.
        if (e.kind() != db::Error::Kind::ForeignFormat || e.args().value(0) != QLatin1String("Jet")
            || e.path().isEmpty())
            throw;
        const QString path = QDir::toNativeSeparators(e.path());
        // The question names both the file and its backup, so the user knows what will be on the
        // disk before agreeing. Nothing is converted without the OK.
        if (!widgets::askOkCancel(
                AttentionTitle(),
                QStringLiteral("Файл каталога \"%1\" — база данных старой версии программы (Microsoft Jet). "
                               "Преобразовать его в новый формат? Старый файл останется рядом как %2, "
                               "изображения не изменятся.")
                    .arg(path, QFileInfo(Jet_Backup_Path(e.path())).fileName()),
                this)) {
            // After a refusal the queries are not opened, so the commands have no catalogue to
            // work on and the count label stays empty.
            Timer1->stop();
            return;
        }
        {
            // The guard restores the cursor even if the conversion throws; otherwise the wait
            // cursor would stay over the error message. The inner block ends before the reopening,
            // so the cursor is back by then.
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            Convert_Jet_Catalogue(e.path());
        }
        // This second opening stands inside the handler, so an error from it is not caught here
        // again: it goes to the caller, and the conversion is not offered in a loop.
        FDM->ADOConnection1->open();
    }
    // A server catalogue keeps its pictures in its own database.
    if (FDM->ADOConnection1->isServer()) Set_Picture_Store(Picture_Store_For(*FDM->ADOConnection1));
    // The record query opens first, then the two lists used by the editor's combo boxes. If one
    // throws, those after it stay closed.
    FDM->ADOQuery1->open();
    FDM->ADOQuery_Mesto->open();
    FDM->ADOQuery_Tip->open();
    Timer1->stop();
}

void TForm_My::Timer_RefreshKolvoTimer()
{
    // A closed catalogue has no count; the label then shows nothing rather than an error.
    const db::Query* q = FDM ? FDM->ADOQuery1 : nullptr;
    // After a search the query holds only the rows found, so the count is theirs: three matches
    // give "Всего записей - 3", whatever the size of the catalogue.
    sLabel1->setText(q && q->isActive() ? QStringLiteral("Всего записей - ") + QString::number(q->recordCount())
                                        : QString());
    // The text changes its width, as from 9 to 10 records, and a label placed by hand does not
    // grow by itself.
    sLabel1->adjustSize();
}

void TForm_My::paintEvent(QPaintEvent* e)
{
    QMainWindow::paintEvent(e);
    // Releases Timer1's step, which waits for this flag unless the window is minimised.
    m_painted = true;
}

void TForm_My::closeEvent(QCloseEvent* e)
{
    if (Exit_Confirmed) {
        e->accept();
        return;
    }
    // Starts as false, so if AskExit throws, the error is caught by the wrapper and the window
    // stays open.
    bool ok = false;
    widgets::guarded([&] { ok = AskExit(this); });
    if (ok) e->accept();
    else e->ignore();
}

void TForm_My::setVisible(bool visible)
{
    // The client area below the menu bar is 1008 × 709 however high the skin makes the bar;
    // settled before the window is placed by its outer size.
    if (visible && !m_sized) {
        // Only the first showing sets the size; later ones keep what the user has made of it.
        m_sized = true;
        // Activating the layout gives the menu bar its real height, which the next line reads.
        // With a bar of 22 pixels the window becomes 709 + 22 = 731 high. A maximised or minimised
        // window is left as it is.
        if (layout()) layout()->activate();
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) resize(1008, 709 + menuBar()->height());
    }
    QMainWindow::setVisible(visible);
}

void TForm_My::N4Click()
{
    if (!AskExit(this)) return;
    // Must be set before close(), which calls closeEvent: with the flag set, closeEvent accepts
    // without asking a second time.
    Exit_Confirmed = true;
    close();
}

// The three dialogs are global objects shown modally, and they must exist before the menu can be
// used.
void TForm_My::N5Click() { Form_Tip->exec(); }
void TForm_My::N6Click() { Form_Mesto->exec(); }
void TForm_My::N3Click() { Form_Help->exec(); }
void TForm_My::sBitBtn_AddClick()
{
    // A new record's slots are written whatever they end up holding.
    Form_AddEdit->setSlotPicture(1, {Placeholder_Picture(), std::nullopt});
    Form_AddEdit->setSlotPicture(2, {Placeholder_Picture(), std::nullopt});
    // The editor's save reads the Insert state to tell a new record, which has no id yet, from a
    // stored one.
    FDM->ADOQuery1->insert();
    showEditor(WindowTitle(QStringLiteral("Добавить")), QStringLiteral("Добавить"));
}

void TForm_My::sBitBtn1Click()
{
    // Without a current row there is no id to load pictures by and nothing to put into edit state.
    if (FDM->ADOQuery1->recordCount() == 0) {
        widgets::notice(AttentionTitle(), QStringLiteral("Нет записей для изменения!!!"), this);
        return;
    }
    const qint64 id = FDM->ADOQuery1id->asInteger();
    // Both pictures are read before edit(), so if a read throws, the row has not entered edit
    // state and the editor does not open.
    Form_AddEdit->setSlotPicture(1, Image_Load(1, id));
    Form_AddEdit->setSlotPicture(2, Image_Load(2, id));
    FDM->ADOQuery1->edit();
    showEditor(WindowTitle(QStringLiteral("Изменить")), QStringLiteral("Сохранить"));
}

// One dialog serves both adding and changing, so the title and the caption are set at each
// opening. The result of exec() is not looked at, because the editor reports Rejected even after a
// save; reopening the query shows what was stored.
void TForm_My::showEditor(const QString& title, const QString& saveCaption)
{
    Form_AddEdit->setWindowTitle(title);
    Form_AddEdit->sButton1->setText(saveCaption);
    Form_AddEdit->exec();
    // The statement in force runs again: a search stays a search.
    FDM->ADOQuery1->close();
    FDM->ADOQuery1->open();
}

void TForm_My::sBitBtn2Click()
{
    if (FDM->ADOQuery1->recordCount() == 0) {
        widgets::notice(AttentionTitle(), QStringLiteral("Нет записей для удаления!!!"), this);
        return;
    }
    if (!widgets::askOkCancel(AttentionTitle(), QStringLiteral("Вы действительно хотите удалить запись?"), this))
        return;
    // Read before the removal, because afterwards the current row is another one or there is none.
    const qint64 id = FDM->ADOQuery1id->asInteger();
    // The row goes first: a refused delete must not cost the record its pictures.
    FDM->ADOQuery1->remove();
    Image_Delete(1, id);
    Image_Delete(2, id);
    // The loader must not go on offering pictures of a record that no longer exists. The refresh
    // then shows the row that has become current, or the placeholders if the grid is empty.
    m_preview->forget(id);
    Image_Refresh();
}
void TForm_My::sBitBtn4Click()
{
    // Blanks around the fragment are dropped: a box of blanks starts no search.
    const QString text = sEdit1->text().trimmed();
    if (text.isEmpty()) return;
    const db::Value pattern = catalogue::searchPattern(text); // a refused fragment leaves the grid alone
    // From here on the old rows are gone, which is why the pattern was worked out above: an
    // exception there still finds the query open.
    FDM->ADOQuery1->close();
    FDM->ADOQuery1->sqlClear();
    for (const QString& line : catalogue::searchSql()) FDM->ADOQuery1->sqlAdd(line);
    // The fragment travels as a parameter and not as part of the SQL text, so a quote typed into
    // the box stays an ordinary character. It is set after the new text, which is the statement it
    // belongs to.
    FDM->ADOQuery1->setParameter(catalogue::searchParameter(), pattern);
    FDM->ADOQuery1->open();
}

void TForm_My::sBitBtn6Click()
{
    // Puts back the statement for all rows. The text in the search box stays, so the same search
    // can be started again.
    FDM->ADOQuery1->close();
    FDM->ADOQuery1->sqlClear();
    for (const QString& line : catalogue::allRowsSql()) FDM->ADOQuery1->sqlAdd(line);
    FDM->ADOQuery1->open();
}
// The column is ignored, as the pictures depend on the row alone.
void TForm_My::sDBGrid1CellClick(int) { Image_Refresh(); }
void TForm_My::sDBNavigator2Click() { Image_Refresh(); }
void TForm_My::BitBtn1Click()
{
    // The viewer is shared with the other button and with the editor, so both its picture and its
    // title are set before each showing.
    Form_ViewImage->sImage1->setPicture(sImage1->picture());
    Form_ViewImage->setWindowTitle(WindowTitle(QStringLiteral("Внешний вид")));
    Form_ViewImage->exec();
}

void TForm_My::BitBtn6Click()
{
    Form_ViewImage->sImage1->setPicture(sImage2->picture());
    Form_ViewImage->setWindowTitle(WindowTitle(QStringLiteral("Распиновка")));
    Form_ViewImage->exec();
}

// Asks the loader for the current record's pictures and returns; the boxes are filled in the
// callback. It has to be called after each action that may change the current record, as the boxes
// do not follow the data source.
void TForm_My::Image_Refresh()
{
    if (FDM->ADOQuery1->recordCount() == 0) {
        // Cancelled before the placeholders are set, so that pictures asked for earlier do not
        // land on top of them.
        m_preview->cancel();
        sImage1->setPicture(Placeholder_Picture());
        sImage2->setPicture(Placeholder_Picture());
        return;
    }
    const qint64 id = FDM->ADOQuery1id->asInteger();
    m_preview->request(id, [this](const PreviewLoader::Slots& pictures) {
        // Guarded separately, so that a picture which cannot be read is dealt with here and the
        // neighbours are still fetched.
        widgets::guarded([&] { showPreview(pictures); });
        // The rows a Next, a Prior or a click beside this one lands on.
        const db::Query* q = FDM->ADOQuery1;
        // Rows count from 0, and the position is read when the pictures arrive, not when they were
        // asked for. With 5 records and the current row 4, row 5 fails the range test and only row
        // 3 is fetched; with a single record the list stays empty.
        std::vector<qint64> neighbours;
        for (const int row : {q->recNo() + 1, q->recNo() - 1})
            if (row >= 0 && row < q->recordCount())
                neighbours.push_back(q->cellValue(row, FDM->ADOQuery1id->index()).toInteger());
        m_preview->prefetch(neighbours);
    });
}

void TForm_My::showPreview(const PreviewLoader::Slots& pictures)
{
    // In slot order, as they were read one after the other: a failed slot 1 leaves slot 2 alone.
    const std::array<widgets::PictureBox*, 2> boxes = {sImage1, sImage2};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // If only slot 2 has failed, box 1 already has its new picture when this throws, and box 2
        // keeps what it showed before.
        if (!pictures[i].error.isEmpty()) throw kit::Error(pictures[i].error);
        boxes[i]->setPicture(pictures[i].picture);
    }
}

bool TForm_My::Preview_Idle() const { return m_preview->idle(); }
