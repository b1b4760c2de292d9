#pragma once
// A table with one column of every field kind in a temporary SQLite file, opened through a query
// and a data source for the controls to bind to.
#include "kit/db/Connection.h"
#include "kit/db/DataSource.h"
#include "kit/db/Query.h"
#include "tests/support/PlainSqlite.h"

#include <QTemporaryDir>

namespace fixture {

struct Table {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("t.db"));
    db::Connection conn;
    db::Query q;
    db::DataSource source{&q};
    db::Field* id = nullptr;
    db::Field* name = nullptr;
    db::Field* count = nullptr;
    db::Field* price = nullptr;
    db::Field* notes = nullptr;

    // `rows` is the VALUES part of an INSERT over (name, count, price, notes), or empty.
    explicit Table(const char* rows = nullptr)
    {
        {
            support::PlainSqlite file(path);
            file.exec("CREATE TABLE T (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(255), count INTEGER, "
                      "price CURRENCY, notes TEXT)");
            if (rows) file.exec(QByteArray("INSERT INTO T (name, count, price, notes) VALUES ") + rows);
        }
        conn.setConnectionString(QStringLiteral("Data Source=") + path);
        conn.open();
        q.setObjectName(QStringLiteral("Q"));
        q.setConnection(&conn);
        q.setSql({QStringLiteral("SELECT * FROM T ORDER BY id")});
        using K = db::Field::Kind;
        id = &q.addField(QStringLiteral("Qid"), QStringLiteral("id"), K::AutoInc);
        name = &q.addField(QStringLiteral("Qname"), QStringLiteral("name"), K::WideString);
        count = &q.addField(QStringLiteral("Qcount"), QStringLiteral("count"), K::Integer);
        price = &q.addField(QStringLiteral("Qprice"), QStringLiteral("price"), K::BCD);
        notes = &q.addField(QStringLiteral("Qnotes"), QStringLiteral("notes"), K::WideMemo);
        q.open();
    }
};

} // namespace fixture
