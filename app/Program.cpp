#include "app/Program.h"

#include "data/Unit_FDM.h"
#include "data/Unit_PictureStore.h"
#include "forms/Unit_Form_AddEdit.h"
#include "forms/Unit_Form_Help.h"
#include "forms/Unit_Form_ViewImage.h"
#include "forms/Unit_FormMy.h"
#include "forms/Unit_Mesto.h"
#include "forms/Unit_Tip.h"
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
    void started() override
    {
        m_stop = false;
        auto* box = new QMessageBox(QMessageBox::NoIcon, AttentionTitle(),
                                    QStringLiteral("Запрос к базе данных выполняется дольше обычного. "
                                                   "Можно дождаться его окончания или прервать его: "
                                                   "каталог останется таким, каким был."),
                                    QMessageBox::NoButton, Form_My);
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

void createObjects()
{
    Form_My = new TForm_My();
    Form_Help = new TForm_Help(Form_My);
    FDM = new TFDM();
    FDM->ADOConnection1->setLongOperationHandler(std::make_shared<InterruptBox>(), 2000);
    // A new record must not inherit picture files that a deleted one left behind.
    FDM->ADOQuery1->setNewKeyFilter([](std::int64_t id) {
        return !QFileInfo::exists(FilePictureStore::slotFile(1, id))
               && !QFileInfo::exists(FilePictureStore::slotFile(2, id));
    });
    Form_My->bindDataModule();
    Form_AddEdit = new TForm_AddEdit(Form_My);
    Form_AddEdit->bindDataModule();
    Form_Tip = new TForm_Tip(Form_My);
    Form_Tip->bindDataSource(FDM->DataSource_Tip);
    Form_Mesto = new TForm_Mesto(Form_My);
    Form_Mesto->bindDataSource(FDM->DataSource_Mesto);
    Form_ViewImage = new TForm_ViewImage(Form_My);
}

void destroyObjects()
{
    delete Form_ViewImage;
    Form_ViewImage = nullptr;
    delete Form_Mesto;
    Form_Mesto = nullptr;
    delete Form_Tip;
    Form_Tip = nullptr;
    delete Form_AddEdit;
    Form_AddEdit = nullptr;
    delete FDM;
    FDM = nullptr;
    delete Form_Help;
    Form_Help = nullptr;
    delete Form_My;
    Form_My = nullptr;
    Dir_Root.clear();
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
    // Log-off or shut-down: the session ends the program, it is not the user asking to leave.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { Exit_Confirmed = true; });
    createObjects();
    // "--server CONNECTION" or "--server=CONNECTION": a server catalogue for this run only.
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size()) Set_Catalogue_Server(args[i + 1]);
        else if (args[i].startsWith(QLatin1String("--server="))) Set_Catalogue_Server(args[i].mid(9));
    }
    const Qt::WindowStates state = initialWindowState(app.arguments());
    if (state & Qt::WindowMaximized) Form_My->showMaximized();
    else if (state & Qt::WindowMinimized) Form_My->showMinimized();
    else Form_My->show();
    app.exec();
    destroyObjects();
    return 0;
}

} // namespace program
