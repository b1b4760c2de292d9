#pragma once
#include <QString>

namespace db {

// What a connection opens: a catalogue file, or a PostgreSQL server. Decided once, by whoever knows
// which it is; a path is never split or guessed from its characters after that.
class Location {
public:
    Location() = default;
    static Location file(const QString& path) { return Location(false, path); }
    // A libpq connection string ("host=… dbname=…") or URI ("postgresql://…").
    static Location server(const QString& connection) { return Location(true, connection.trimmed()); }
    // A target as typed on a command line: a server when it is a postgresql:// or postgres:// URI,
    // or when the whole of it reads as libpq key=value pairs whose keys libpq knows (host, dbname,
    // user, port, service…); a file path otherwise, whatever characters it holds ("a=b/BD.bin").
    static Location parse(const QString& target);

    bool isServer() const { return m_server; }
    bool isEmpty() const { return m_text.isEmpty(); }
    QString path() const { return m_server ? QString() : m_text; }
    QString serverConnection() const { return m_server ? m_text : QString(); }

private:
    Location(bool server, const QString& text) : m_server(server), m_text(text) {}
    bool m_server = false;
    QString m_text;
};

// Whether the whole string is libpq key=value pairs with keys libpq knows.
bool isKeyValueConnection(const QString& s);

} // namespace db
