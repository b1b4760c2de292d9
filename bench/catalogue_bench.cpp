// Times the catalogue's data path from the shell: `catalogue-bench open FILE`,
// `catalogue-bench search FILE TEXT`; FILE may be a server's connection string. Prints the row count so the work cannot
// be skipped.
#include "data/schema/CatalogueSchema.h"
#include "data/schema/CatalogueData.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace {

int usage()
{
    std::fputs("Usage: catalogue-bench open FILE\n"
               "       catalogue-bench search FILE TEXT\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) return usage();
    try {
        CatalogueData fdm;
        // A libpq connection string or URI names a server catalogue.
        const bool server = args[1].contains(u'=') || args[1].startsWith(QStringLiteral("postgres"));
        fdm.connection->setConnectionString((server ? QStringLiteral("Provider=PostgreSQL;Data Source=")
                                                    : QStringLiteral("Provider=SQLite;Data Source="))
                                            + args[1]);
        fdm.connection->open();
        if (args[0] == QLatin1String("open") && args.size() == 2) {
            fdm.parts->open();
        } else if (args[0] == QLatin1String("search") && args.size() == 3) {
            fdm.parts->setSql(catalogue::searchSql());
            fdm.parts->setParameter(catalogue::searchParameter(), catalogue::searchPattern(args[2]));
            fdm.parts->open();
        } else {
            return usage();
        }
        std::printf("%d\n", fdm.parts->recordCount());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
