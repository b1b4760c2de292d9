// Which command-line targets name a server and which a file.
#include "kit/db/Connection.h"
#include "kit/db/Location.h"

#include <gtest/gtest.h>

TEST(Location, ATargetIsAServerOnlyWhenLibpqWouldReadAllOfIt)
{
    const struct {
        const char* target;
        bool server;
    } cases[] = {
        {"postgresql://club@db.example/parts", true},
        {"postgres://localhost/parts", true},
        {"  postgresql://localhost/parts  ", true},
        {"host=localhost dbname=parts", true},
        {"dbname = parts user=club", true},
        {"service=club", true},
        {"host=db password='it''s' port=5432", false}, // '' is no escape in libpq: an unclosed quote
        {"host=db password='it\\'s a secret' port=5432", true},
        {"dbname='Детали;2021'", true},
        {"a=b/BD.bin", false}, // a folder named a=b
        {"/x/a=b/BD.bin", false},
        {"host=db x=y", false},    // an unknown key: libpq refuses it, so it is a file name
        {"host=db dbname", false}, // a pair cut short
        {"Host=db", false},        // libpq's keys are lower case
        {"/home/club/Детали;2021/DATA/BD.bin", false},
        {"BD.bin", false},
        {"", false},
        {"postgresql", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const db::Location where = db::Location::parse(QString::fromUtf8(c.target));
        EXPECT_EQ(where.isServer(), c.server);
        if (!c.server) {
            EXPECT_EQ(where.path(), QString::fromUtf8(c.target)); // never split
        }
    }
}

// A path reaches the engine whole, whatever it holds; a connection string is not asked.
TEST(Location, AConnectionOpensThePathItIsGivenWhole)
{
    for (const char* path : {"/tmp/Детали;2021/DATA/BD.bin", "/x/a=b;Provider=PostgreSQL/BD.bin"}) {
        SCOPED_TRACE(path);
        db::Connection c;
        c.setLocation(db::Location::file(QString::fromUtf8(path)), QStringLiteral("Busy Timeout=100"));
        EXPECT_FALSE(c.isServer());
        EXPECT_EQ(c.dataSource(), QString::fromUtf8(path));
        EXPECT_EQ(c.setting(QStringLiteral("Busy Timeout")), QStringLiteral("100"));
    }
}
