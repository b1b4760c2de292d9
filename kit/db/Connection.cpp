/*
 * Keeps the settings of one database and opens or closes an engine on them; setConnected chooses
 * between server and file, and engine() hands out the result. The target is a location set
 * outright, which wins, or is parsed from the connection string on each request. Both can change
 * only while closed. Attached users are bare pointers in one list, told before the engine goes and
 * again when the connection dies, so a user that goes first must detach.
 */
#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"

#include <QCoreApplication>
#include <algorithm>

namespace db {

namespace {
// What the engine was opened on is not changed under it.
void refuseWhileConnected(const Connection& c)
{
    if (c.isConnected())
        throw Error(QCoreApplication::translate("db", "Cannot perform this operation on an open connection"));
}
} // namespace

Connection::Connection(QObject* parent) : QObject(parent) {}

Connection::~Connection()
{
    setConnected(false);
    // Comes after closing, so users let go of the engine first. A callback must not attach or
    // detach, as that would change the list being walked.
    for (ConnectionUser* q : m_queries) q->connectionGone();
}

void Connection::setConnectionString(const QString& s)
{
    refuseWhileConnected(*this);
    m_connectionString = s;
    // Without this the old location would still win over the new string.
    m_location.reset();
}

void Connection::setLocation(const Location& where, const QString& settings)
{
    refuseWhileConnected(*this);
    m_connectionString = settings;
    m_location = where;
}

Location Connection::location() const
{
    if (m_location) return *m_location;
    return isServer() ? Location::server(serverConnectionString()) : Location::file(dataSource());
}

QString Connection::setting(const QString& key) const
{
    const auto parts = m_connectionString.split(u';');
    for (const QString& part : parts) {
        // Only the first "=" splits, so "Data Source=a=b.db" gives "a=b.db". The first matching
        // key wins.
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) continue;
        if (part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return part.mid(eq + 1).trimmed();
    }
    return QString();
}

QString Connection::dataSource() const
{
    if (m_location) return m_location->isServer() ? m_location->serverConnection() : m_location->path();
    return setting(QStringLiteral("Data Source"));
}

bool Connection::isServer() const
{
    if (m_location) return m_location->isServer();
    const QString s = m_connectionString.trimmed();
    return s.startsWith(QStringLiteral("postgresql://")) || s.startsWith(QStringLiteral("postgres://"))
           || setting(QStringLiteral("Provider")).compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0;
}

QString Connection::serverConnectionString() const
{
    if (m_location) return m_location->serverConnection();
    QString s = m_connectionString.trimmed();
    if (s.startsWith(QStringLiteral("postgresql://")) || s.startsWith(QStringLiteral("postgres://"))) return s;
    // libpq's own string may hold ';' in a quoted value: the data source runs to the end.
    const qsizetype at = s.indexOf(QStringLiteral("Data Source="), 0, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // Skips the 12 characters of "Data Source=".
    return s.mid(at + 12).trimmed();
}

void Connection::setConnected(bool on)
{
    if (on == isConnected()) return;
    if (on) {
        bool ok = false;
        OpenOptions options = m_options;
        const int timeout = setting(QStringLiteral("Busy Timeout")).toInt(&ok);
        // A missing or non-numeric timeout keeps the one from m_options.
        if (ok) options.busyTimeoutMs = timeout;
        if (isServer()) {
            m_engine = Engine::openServer(serverConnectionString(), options);
        } else {
            const QString path = dataSource();
            if (path.isEmpty()) throw Error(Error::Kind::NoDataSource, QString());
            m_engine = Engine::openFile(path, options);
        }
        m_engine->setLongOperationHandler(m_longOperation.get(), m_longOperationThresholdMs);
    } else {
        // Users are told while the engine still exists, so they can release what they hold of it.
        for (ConnectionUser* q : m_queries) q->connectionClosing();
        m_engine.reset();
    }
}

void Connection::setLongOperationHandler(std::shared_ptr<LongOperationHandler> handler, int thresholdMs)
{
    // The engine gets a bare pointer; this member keeps the handler alive. While closed it is only
    // stored, and setConnected passes it on.
    m_longOperation = std::move(handler);
    m_longOperationThresholdMs = thresholdMs;
    if (m_engine) m_engine->setLongOperationHandler(m_longOperation.get(), thresholdMs);
}

Engine& Connection::engine()
{
    if (!m_engine) throw Error(QCoreApplication::translate("db", "Connection is closed"));
    return *m_engine;
}

const Engine& Connection::engine() const { return const_cast<Connection*>(this)->engine(); }

void Connection::attach(ConnectionUser* q) { m_queries.push_back(q); }
// Removes every entry of q, and does nothing if there is none.
void Connection::detach(ConnectionUser* q) { std::erase(m_queries, q); }

} // namespace db
