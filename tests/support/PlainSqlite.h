#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace support {

// Another program on the same file: plain SQLite, none of our functions or collations.
class PlainSqlite {
public:
    explicit PlainSqlite(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_h);
        sqlite3_busy_timeout(m_h, 2000);
    }
    ~PlainSqlite() { sqlite3_close(m_h); }
    PlainSqlite(const PlainSqlite&) = delete;
    PlainSqlite& operator=(const PlainSqlite&) = delete;

    void exec(const QByteArray& sql)
    {
        char* e = nullptr;
        const int rc = sqlite3_exec(m_h, sql.constData(), nullptr, nullptr, &e);
        const std::string why = e ? e : "";
        sqlite3_free(e);
        ASSERT_EQ(rc, SQLITE_OK) << why << ": " << sql.constData();
    }
    // The first column of the first row as text; "<none>" without a row.
    QString one(const QByteArray& sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_h, sql.constData(), -1, &st, nullptr);
        QString r = sqlite3_step(st) == SQLITE_ROW
                        ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                        : QStringLiteral("<none>");
        sqlite3_finalize(st);
        return r;
    }

private:
    sqlite3* m_h = nullptr;
};

} // namespace support
