/*
 * Runs one catalogue command per process: main picks the branch by the command word and the
 * argument count, and the exit status tells a script how it went, 0 for done, 1 for refused or
 * failed, 2 for wrong usage. Export and import take options, so they go through parse in functions
 * of their own and return -1 to have main print the usage. A kit::Error thrown while a command
 * runs is caught in main and ends in fail as one prefixed line on stderr. Results go to stdout, so
 * they can be piped apart from errors.
 */
#include "data/schema/CatalogueSchema.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/demo/DemoPictures.h"
#include "tools/catalogue/Copy.h"
#include "tools/catalogue/JetImport.h"
#include "tools/catalogue/JetReader.h"

#include "data/exchange/Backup.h"
#include "data/exchange/Exchange.h"
#include "kit/Error.h"
#include "kit/db/Engine.h"
#include "translations/Texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char* const usage =
    "Usage: vantorel-db COMMAND ARGS\n"
    "Makes, exchanges and backs up catalogue files for Vantorel DB. Never overwrites an existing file.\n"
    "\n"
    "Commands:\n"
    "  create FILE        a new, empty catalogue\n"
    "  demo FILE          a new catalogue holding a demo set of about fifty parts, with their\n"
    "                     pictures in IMAGE/1 and IMAGE/2 beside it (pictures there are kept)\n"
    "  generate FILE N    a new catalogue holding N generated parts (for benchmarks)\n"
    "  import-jet OLD NEW a new catalogue NEW holding all of the old program's Jet file OLD\n"
    "  copy FROM TO       a new catalogue TO holding all of FROM with the same ids and the pictures\n"
    "                     (a file catalogue's pictures: DATA/IMAGE under the current folder)\n"
    "  export CATALOGUE FILE.csv|FILE.xlsx [--separator ;|,|tab] [--decimal ,|.]\n"
    "                     every row, with its id, into a new table file\n"
    "  import CATALOGUE FILE.csv [--update | --merge-by-name] [--encoding utf-8|windows-1251]\n"
    "                     [--separator ;|,|tab]\n"
    "                     adds the table's rows in one transaction; any bad row refuses the file.\n"
    "                     --update: a row whose id exists updates that record;\n"
    "                     --merge-by-name: a row whose name matches a record's adds its quantity\n"
    "  backup CATALOGUE DEST.zip\n"
    "                     a consistent copy of the catalogue (also while the program has it open)\n"
    "                     and of the IMAGE/1 and IMAGE/2 folders beside it\n"
    "  restore DEST.zip FOLDER\n"
    "                     unpacks a backup into an empty folder\n"
    "  --help             this text\n";

// A Windows console shows its own code page (866 on a Russian Windows), not UTF-8: it gets the
// text as wide characters. Pipes and files get UTF-8, on every system.
void write(std::FILE* stream, const QString& text)
{
#ifdef _WIN32
    HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which is how redirected output falls through to
    // the UTF-8 branch below.
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        // WriteConsoleW bypasses the stdio buffer; text still waiting in the stream must go out
        // first or it would appear after this one.
        std::fflush(stream);
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// Returns the exit status, so a caller can report and leave in one step: return fail(...).
int fail(const QString& message)
{
    write(stderr, QStringLiteral("vantorel-db: %1\n").arg(message));
    return 1;
}

void print(const QString& line) { write(stdout, line + u'\n'); }

// Options after the command: "--name value" or a lone "--flag"; the rest are the arguments.
struct Arguments {
    QStringList positional;
    // Holds every "--" word that parse was not told takes a value, misspelt ones too; each command
    // must refuse those it doesn't know.
    QStringList flags;
    // Keyed by the option with its dashes. A repeated option keeps its last value, since insert
    // replaces.
    QHash<QString, QString> values;
};

// With "--separator" in withValue, the words a.db out.csv --separator tab give two positional
// entries and values["--separator"] = "tab". Options may stand before, between or after the
// arguments.
Arguments parse(const QStringList& args, const QStringList& withValue)
{
    Arguments a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& s = args[i];
        if (!s.startsWith(QLatin1String("--"))) {
            a.positional << s;
        } else if (withValue.contains(s)) {
            if (i + 1 >= args.size()) throw kit::Error(QStringLiteral("%1 needs a value").arg(s));
            // The next word is taken whatever it looks like, and ++i keeps the loop from reading
            // it again. So "--separator --update" stores "--update" as the value, which
            // separatorOption then refuses.
            a.values.insert(s, args[++i]);
        } else {
            a.flags << s;
        }
    }
    return a;
}

// An absent or empty option gives the fallback; anything but the three known spellings throws. Tab
// is spelt as a word because it is awkward to type in a shell.
char separatorOption(const Arguments& a, char fallback)
{
    const QString v = a.values.value(QStringLiteral("--separator"));
    if (v.isEmpty()) return fallback;
    if (v == QLatin1String(";")) return ';';
    if (v == QLatin1String(",")) return ',';
    if (v == QLatin1String("tab")) return '\t';
    throw kit::Error(QStringLiteral("--separator is ;, , or tab, not \"%1\"").arg(v));
}

// Returns 0 when done or -1 for wrong usage; bad option values and failures are thrown. Options
// are checked before the catalogue is opened, so a bad one stops the command early.
int exportCommand(const QStringList& args)
{
    const Arguments a = parse(args, {QStringLiteral("--separator"), QStringLiteral("--decimal")});
    if (a.positional.size() != 2 || !a.flags.isEmpty()) return -1;
    exchange::ExportOptions o;
    o.separator = separatorOption(a, ';');
    // The locale's decimal mark is only the default; a --decimal given below replaces it.
    o.decimal = exchange::localeDecimal();
    const QString d = a.values.value(QStringLiteral("--decimal"));
    if (d == QLatin1String(".") || d == QLatin1String(",")) o.decimal = d[0].toLatin1();
    else if (!d.isEmpty()) throw kit::Error(QStringLiteral("--decimal is , or ., not \"%1\"").arg(d));
    auto engine = db::Engine::openFile(a.positional[0]);
    const std::int64_t n = exchange::exportTable(exchange::catalogueRows(*engine), a.positional[1], o);
    print(QStringLiteral("rows written %1 to \"%2\"").arg(n).arg(a.positional[1]));
    return 0;
}

// Returns -1 for wrong usage, 1 when the plan is refused and 0 when the rows went in.
int importCommand(const QStringList& args)
{
    const Arguments a = parse(args, {QStringLiteral("--separator"), QStringLiteral("--encoding")});
    if (a.positional.size() != 2) return -1;
    exchange::ImportOptions o;
    for (const QString& f : a.flags) {
        // A mode can be chosen only while it is still Add, so --update with --merge-by-name, or
        // either one twice, ends in the usage text.
        if (f == QLatin1String("--update") && o.mode == exchange::ImportMode::Add)
            o.mode = exchange::ImportMode::Update;
        else if (f == QLatin1String("--merge-by-name") && o.mode == exchange::ImportMode::Add)
            o.mode = exchange::ImportMode::MergeByName;
        else return -1;
    }
    // 0 says that no separator was given; it can't be confused with the three characters an option
    // yields.
    o.separator = separatorOption(a, 0);
    // Lower-cased, so "UTF-8" and "Windows-1251" pass too. Without the option, o.encoding keeps
    // the default of ImportOptions.
    const QString e = a.values.value(QStringLiteral("--encoding")).toLower();
    if (e == QLatin1String("utf-8") || e == QLatin1String("utf8")) o.encoding = csv::Encoding::Utf8;
    else if (e == QLatin1String("windows-1251") || e == QLatin1String("cp1251"))
        o.encoding = csv::Encoding::Windows1251;
    else if (!e.isEmpty()) throw kit::Error(QStringLiteral("--encoding is utf-8 or windows-1251, not \"%1\"").arg(e));
    auto engine = db::Engine::openFile(a.positional[0]);
    const exchange::ImportPlan plan = exchange::runImport(*engine, a.positional[1], o);
    // Only a warning: the exit status depends on plan.acceptable() alone.
    if (!plan.unknownColumns.isEmpty())
        write(stderr, QStringLiteral("vantorel-db: columns not imported: %1\n")
                          .arg(plan.unknownColumns.join(QStringLiteral(", "))));
    for (const QString& p : plan.problems) write(stderr, QStringLiteral("vantorel-db: %1\n").arg(p));
    if (!plan.acceptable()) {
        print(plan.oneLine() + QStringLiteral("; nothing written"));
        return 1;
    }
    print(plan.oneLine());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Answered before any application object or translation is set up; the value returned becomes
    // the exit status of the process.
    if (argc == 2 && std::strcmp(argv[1], jet::childCommand) == 0) return jet::serveChildRequest();
#endif
    // The demo's pictures are drawn with fonts, which need a GUI application; it shows no window.
    const bool drawing =
        argc == 3 && std::strcmp(argv[1], "demo") == 0 && !catalogue::isServer(QString::fromLocal8Bit(argv[2]));
#ifndef _WIN32
    // Must be set before QGuiApplication is constructed, as that is when Qt picks its platform
    // plugin. A value the user has set is kept.
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    const std::unique_ptr<QCoreApplication> application =
        drawing ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    // Comes before the commands, so that errors they throw are already translated. The result is
    // not needed: without the translation the program still runs.
    texts::install(app);
    // Taken from Qt rather than argv because on Windows Qt reads the Unicode command line, which
    // keeps file names outside the current code page intact.
    const QStringList args = app.arguments().mid(1);
    // Help that was asked for is a result, on stdout with 0; a bare call is wrong usage, on stderr
    // with 2.
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        write(args.isEmpty() ? stderr : stdout, QString::fromUtf8(usage));
        return args.isEmpty() ? 2 : 0;
    }
    const QString& command = args[0];
    try {
        // The count is part of each match, so "create" without a file fits no branch and falls to
        // the usage at the end.
        if (command == QLatin1String("create") && args.size() == 2) {
            catalogue::create(args[1]);
        } else if (command == QLatin1String("demo") && args.size() == 2) {
            catalogue::createDemo(args[1]);
            // Pictures follow only once the catalogue exists. For a server catalogue drawing is
            // false, so none are written and no GUI application was made.
            if (drawing) catalogue::writeDemoPictures(args[1]);
        } else if (command == QLatin1String("generate") && args.size() == 3) {
            bool ok = false;
            const qlonglong n = args[2].toLongLong(&ok);
            // ok is false for text such as "1e3" and for numbers beyond 64 bits; 0 is accepted.
            if (!ok || n < 0) return fail(QStringLiteral("N must be a whole number of rows, not \"%1\"").arg(args[2]));
            catalogue::createGenerated(args[1], n);
        } else if (command == QLatin1String("copy") && args.size() == 3) {
            const catalogue::CopySummary summary = catalogue::copy(args[1], args[2], QDir::currentPath());
            write(stdout, summary.toText());
        } else if (command == QLatin1String("import-jet") && args.size() == 3) {
            const catalogue::ImportSummary summary = catalogue::importJet(args[1], args[2]);
            const QString text =
                QStringLiteral("Imported \"%1\" into \"%2\".\n").arg(args[1], args[2]) + summary.toText();
            write(stdout, text);
        } else if (command == QLatin1String("export") || command == QLatin1String("import")) {
            // mid(1) drops the command word, so the catalogue becomes positional[0] in both
            // functions.
            const int rc = command == QLatin1String("export") ? exportCommand(args.mid(1)) : importCommand(args.mid(1));
            if (rc < 0) {
                write(stderr, QString::fromUtf8(usage));
                return 2;
            }
            return rc;
        } else if (command == QLatin1String("backup") && args.size() == 3) {
            auto engine = db::Engine::openFile(args[1]);
            const backup::Summary s =
                backup::write(*engine, QFileInfo(args[1]).fileName(), backup::imageRootBeside(args[1]), args[2], false);
            print(QStringLiteral("rows written %1, pictures %2, to \"%3\"").arg(s.rows).arg(s.pictures).arg(args[2]));
        } else if (command == QLatin1String("restore") && args.size() == 3) {
            const backup::Summary s = backup::restore(args[1], args[2]);
            print(QStringLiteral("rows read %1, pictures %2, restored into \"%3\"")
                      .arg(s.rows)
                      .arg(s.pictures)
                      .arg(args[2]));
        } else {
            write(stderr, QString::fromUtf8(usage));
            return 2;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
