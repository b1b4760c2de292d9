#include "app/Program.h"

#include "data/schema/CatalogueData.h"
#include "data/pictures/PictureStore.h"
#include "forms/RecordEditor.h"
#include "forms/AboutWindow.h"
#include "forms/PictureViewer.h"
#include "forms/MainWindow.h"
#include "forms/ListWindow.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/ErrorReport.h"
#include "theme/Theme.h"
#include "translations/Texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QLocale>
#include <QSessionManager>
#include <QTranslator>

#include <csignal>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace program {

namespace {

// A statement that runs long gets a box with «Прервать»; the window stays painted meanwhile, and
// the box is modal, so nothing else can be started on the catalogue.
class InterruptBox final : public db::LongOperationHandler {
public:
    explicit InterruptBox(QWidget* owner) : m_owner(owner) {}
    void started() override
    {
        m_stop = false;
        auto* box = new QMessageBox(QMessageBox::NoIcon, forms::attentionTitle(),
                                    QStringLiteral("Запрос к базе данных выполняется дольше обычного. "
                                                   "Можно дождаться его окончания или прервать его: "
                                                   "каталог останется таким, каким был."),
                                    QMessageBox::NoButton, m_owner);
        box->setObjectName(QStringLiteral("LongOperationBox"));
        QPushButton* stop = box->addButton(QStringLiteral("Прервать"), QMessageBox::RejectRole);
        box->setEscapeButton(stop);
        QObject::connect(stop, &QPushButton::clicked, [this] { m_stop = true; });
        QObject::connect(box, &QMessageBox::rejected, [this] { m_stop = true; });
        box->setWindowModality(Qt::ApplicationModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        m_box = box;
    }
    bool keepGoing() override
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !m_stop;
    }
    void finished() override
    {
        if (m_box) {
            m_box->hide();
            m_box->deleteLater();
        }
    }

private:
    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_box;
    bool m_stop = false;
};

} // namespace

void prepareApplication(QApplication& app)
{
#ifdef __GLIBC__
    // Photos' bytes come and go in blocks of megabytes on the preview's threads; with the
    // threshold fixed they go back to the system when freed instead of lingering in arenas.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    texts::install(app);
    app.setQuitOnLastWindowClosed(true);
    theme::registerFonts();
    app.setFont(theme::defaultFont());
    app.setWindowIcon(theme::icon(theme::Icon::Application));
    // Navigator glyphs are the skin's own drawing, not bitmaps; the cached-updates pair has none.
    static_assert(theme::navigatorGlyphCount == widgets::DBNavigator::Refresh + 1);
    widgets::DBNavigator::setGlyphProvider([](widgets::DBNavigator::Button b, const QColor& ink) {
        if (int(b) >= theme::navigatorGlyphCount) return widgets::DBNavigator::plainGlyph(b, ink);
        return theme::navigatorGlyph(int(b));
    });
}

Objects::Objects() : m_data(std::make_unique<CatalogueData>())
{
    m_mainWindow = std::make_unique<MainWindow>(*m_data);
    MainWindow* owner = m_mainWindow.get();
    m_aboutWindow = new AboutWindow(owner);
    m_data->connection->setLongOperationHandler(std::make_shared<InterruptBox>(owner), 2000);
    // A new record must not inherit picture files that a deleted one left behind.
    m_data->parts->setNewKeyFilter([](std::int64_t id) {
        return !QFileInfo::exists(FilePictureStore::slotFile(1, id))
               && !QFileInfo::exists(FilePictureStore::slotFile(2, id));
    });
    m_pictureViewer = new PictureViewer(owner);
    m_typeList = ListWindow::typeList(m_data->typesSource, owner);
    m_placeList = ListWindow::placeList(m_data->placesSource, owner);
    m_recordEditor = new RecordEditor(*m_data, *m_pictureViewer, *m_typeList, *m_placeList, owner);
    m_mainWindow->setDialogs({m_recordEditor, m_typeList, m_placeList, m_pictureViewer, m_aboutWindow});
}

Objects::~Objects()
{
    // The windows go before the data they show.
    delete m_recordEditor;
    delete m_placeList;
    delete m_typeList;
    delete m_pictureViewer;
    delete m_aboutWindow;
    m_mainWindow.reset();
    m_data.reset();
    pictures::setRoot(QString());
}

Qt::WindowStates initialWindowState(const QStringList& arguments)
{
    const qsizetype i = arguments.indexOf(QStringLiteral("-qwindowstate"));
#ifdef _WIN32
    // A shortcut set to start maximised or minimised says so in the start-up information.
    if (i < 0) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        GetStartupInfoW(&si);
        if (!(si.dwFlags & STARTF_USESHOWWINDOW)) return Qt::WindowNoState;
        switch (si.wShowWindow) {
        case SW_SHOWMAXIMIZED: return Qt::WindowMaximized;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: return Qt::WindowMinimized;
        default: return Qt::WindowNoState;
        }
    }
#endif
    if (i < 0 || i + 1 >= arguments.size()) return Qt::WindowNoState;
    const QString v = arguments[i + 1].toLower();
    if (v == QLatin1String("maximized") || v == QLatin1String("maximised")) return Qt::WindowMaximized;
    if (v == QLatin1String("minimized") || v == QLatin1String("minimised")) return Qt::WindowMinimized;
    return Qt::WindowNoState;
}

int run(int argc, char** argv)
{
#ifdef SIGXFSZ
    // Over a file-size limit a write must fail and be reported as a full disk, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    prepareApplication(app);
    Objects objects;
    // Log-off or shut-down: the session ends the program, it is not the user asking to leave.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &objects.mainWindow(),
                     [&objects](QSessionManager&) { objects.mainWindow().setExitConfirmed(true); });
    // "--server CONNECTION" or "--server=CONNECTION": a server catalogue for this run only.
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size()) catalogue::setServer(args[i + 1]);
        else if (args[i].startsWith(QLatin1String("--server="))) catalogue::setServer(args[i].mid(9));
    }
    const Qt::WindowStates state = initialWindowState(app.arguments());
    MainWindow& window = objects.mainWindow();
    if (state & Qt::WindowMaximized) window.showMaximized();
    else if (state & Qt::WindowMinimized) window.showMinimized();
    else window.show();
    app.exec();
    return 0;
}

} // namespace program
