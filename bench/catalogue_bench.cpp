// Times the catalogue's data path from the shell: `catalogue-bench open FILE`,
// `catalogue-bench search FILE TEXT`; FILE may be a server's connection string. Prints the row count so the work cannot
// be skipped.
#include "data/CatalogueSchema.h"
#include "data/Unit_FDM.h"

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
        TFDM fdm;
        // A libpq connection string or URI names a server catalogue.
        const bool server = args[1].contains(u'=') || args[1].startsWith(QStringLiteral("postgres"));
        fdm.ADOConnection1->setConnectionString((server ? QStringLiteral("Provider=PostgreSQL;Data Source=")
                                                        : QStringLiteral("Provider=SQLite;Data Source="))
                                                + args[1]);
        fdm.ADOConnection1->open();
        if (args[0] == QLatin1String("open") && args.size() == 2) {
            fdm.ADOQuery1->open();
        } else if (args[0] == QLatin1String("search") && args.size() == 3) {
            fdm.ADOQuery1->setSql(catalogue::searchSql());
            fdm.ADOQuery1->setParameter(catalogue::searchParameter(), catalogue::searchPattern(args[2]));
            fdm.ADOQuery1->open();
        } else {
            return usage();
        }
        std::printf("%d\n", fdm.ADOQuery1->recordCount());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
