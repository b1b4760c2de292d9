#include "tools/Catalogue.h"
#include "tools/JetImport.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace {

const char* const usage =
    "Usage: vantorel-db COMMAND ARGS\n"
    "Makes catalogue files for Vantorel DB. Never overwrites an existing file.\n"
    "\n"
    "Commands:\n"
    "  create FILE        a new, empty catalogue\n"
    "  demo FILE          a new catalogue holding a demo set of about fifty parts\n"
    "  generate FILE N    a new catalogue holding N generated parts (for benchmarks)\n"
    "  import-jet OLD NEW a new catalogue NEW holding all of the old program's Jet file OLD\n"
    "  --help             this text\n";

int fail(const QString& message)
{
    std::fprintf(stderr, "vantorel-db: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString& command = args[0];
    try {
        if (command == QLatin1String("create") && args.size() == 2) {
            catalogue::create(args[1]);
        } else if (command == QLatin1String("demo") && args.size() == 2) {
            catalogue::createDemo(args[1]);
        } else if (command == QLatin1String("generate") && args.size() == 3) {
            bool ok = false;
            const qlonglong n = args[2].toLongLong(&ok);
            if (!ok || n < 0) return fail(QStringLiteral("N must be a whole number of rows, not \"%1\"").arg(args[2]));
            catalogue::createGenerated(args[1], n);
        } else if (command == QLatin1String("import-jet") && args.size() == 3) {
            const catalogue::ImportSummary summary = catalogue::importJet(args[1], args[2]);
            const QString text = QStringLiteral("Imported \"%1\" into \"%2\".\n").arg(args[1], args[2]) + summary.toText();
            std::fputs(text.toUtf8().constData(), stdout);
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
