// The throw-away PostgreSQL that CTest's pg_server fixture starts (scripts/pg-test-server). Its
// state file holds the server's connection string, or `none` where PostgreSQL is not installed:
// only then do the server cases skip. Anything else fails them with the reason, so that a suite
// which tried nothing never passes.
#pragma once

#include "kit/db/Engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <atomic>
#include <exception>
#include <gtest/gtest.h>

namespace testserver {

struct State {
    QString info;    // the connection string, when the server answers
    QString skip;    // why the server cases skip
    QString failure; // why they fail
};

inline State read()
{
    const auto skip = [](const QString& why) { return State{{}, why, {}}; };
    const auto fail = [](const QString& why) { return State{{}, {}, why}; };
    const QString path = qEnvironmentVariable("VANTOREL_TEST_SERVER_STATE");
    // CTest always names a state file; only a suite run by hand comes here without one.
    if (path.isEmpty())
        return skip(QStringLiteral("VANTOREL_TEST_SERVER_STATE is not set: the server cases run under CTest"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no test server: cannot read its state file %1 (%2)").arg(path, f.errorString()));
    const QString info = QString::fromUtf8(f.readAll()).trimmed();
    if (info == QLatin1String("none")) return skip(QStringLiteral("PostgreSQL is not installed"));
    if (info.isEmpty()) return fail(QStringLiteral("no test server: its state file %1 is empty").arg(path));
    try {
        db::Engine::openServer(info);
    } catch (const std::exception& e) {
        return fail(
            QStringLiteral("the test server \"%1\" does not answer: %2").arg(info, QString::fromUtf8(e.what())));
    }
    return {info, {}, {}};
}

// Read once: the cases that restart the server must not change the answer.
inline const State& state()
{
    static const State s = read();
    return s;
}

// A database of its own on the server, dropped afterwards: suites running side by side, and the
// cases of one, never share one.
class Database {
public:
    explicit Database(const QString& admin) : m_admin(admin), m_name(freshName())
    {
        run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name));
        run(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    }
    ~Database() { run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name)); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Its connection string.
    QString info() const { return m_admin + QStringLiteral(" dbname=") + m_name; }
    QString name() const { return m_name; }

private:
    static QString freshName()
    {
        static std::atomic<int> counter{0};
        return QStringLiteral("vt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    }
    void run(const QString& sql) const { db::Engine::openServer(m_admin)->exec(sql); }

    QString m_admin;
    QString m_name;
};

} // namespace testserver

// In a test's body or SetUp(): fails or skips the test unless the server is there.
#define REQUIRE_TEST_SERVER()                                                                                          \
    do {                                                                                                               \
        const testserver::State& serverState_ = testserver::state();                                                   \
        if (!serverState_.failure.isEmpty()) FAIL() << serverState_.failure.toStdString();                             \
        if (!serverState_.skip.isEmpty()) GTEST_SKIP() << serverState_.skip.toStdString();                             \
    } while (false)
