#pragma once
#include "kit/db/Engine.h"
#include "kit/db/Location.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace db {

class Query;

// What a connection tells the queries that run on it.
class ConnectionUser {
public:
    virtual void connectionClosing() = 0; // the query closes
    virtual void connectionGone() = 0;    // the query forgets the connection

protected:
    ~ConnectionUser() = default;
};

// A catalogue connection. What it opens is a Location (setLocation), or else read from the string:
// "key=value" pairs separated by ';', where "Data Source" names the file (so a path holding ';'
// needs a Location). The file must exist: a connection never creates one. With
// "Provider=PostgreSQL" the data source is a libpq connection string instead, running to the end
// of the string; a postgresql:// URI alone names a server too.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    void setConnectionString(const QString& s);
    // Opens where says, with settings ("Busy Timeout=…") as a connection string of its own.
    void setLocation(const Location& where, const QString& settings = QString());
    Location location() const;
    QString connectionString() const { return m_connectionString; }
    QString dataSource() const;
    bool isServer() const;
    QString serverConnectionString() const;
    QString setting(const QString& key) const; // "Busy Timeout" (ms) tells how long to wait for a lock

    void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }
    bool isConnected() const { return bool(m_engine); }

    Engine& engine(); // throws when not connected
    const Engine& engine() const;

    // Settings of the next connect.
    void setOpenOptions(const OpenOptions& o) { m_options = o; }
    // Told when a statement has run for `thresholdMs`, so that the program can offer to stop it.
    void setLongOperationHandler(std::shared_ptr<LongOperationHandler> handler, int thresholdMs = 2000);

private:
    friend class Query;
    void attach(ConnectionUser* q);
    void detach(ConnectionUser* q);

    QString m_connectionString;
    std::optional<Location> m_location;
    std::unique_ptr<Engine> m_engine;
    OpenOptions m_options;
    std::shared_ptr<LongOperationHandler> m_longOperation;
    int m_longOperationThresholdMs = 2000;
    std::vector<ConnectionUser*> m_queries;
};

} // namespace db
