#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace kit {

// Carries what went wrong as a kind with the path and arguments it concerns, and the text a user
// reads; what() is that text in UTF-8 so any std::exception catcher can show it. The program
// supplies the texts of the kinds (see setDescriber); without it the kit's own English ones serve.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Message, // a ready text, no kind of its own
        Engine,  // the engine's own message: args[0]
        Missing, // the file does not exist
        IsFolder,
        NotAFile,   // a pipe, a device, a socket
        CannotOpen, // args[0]: the system's reason
        AlreadyExists,
        NotADatabase,  // not a file of this engine, or a damaged one
        ForeignFormat, // a database of another engine; args[0] names the format ("Jet")
        Busy,          // another program holds a lock
        ReadOnly,
        DiskFull,
        FileTooLarge, // a file size limit
        WriteFailed,  // args[0]: the system's reason
        IoFailed,     // args[0]: the engine's reason
        OutOfMemory,  // a statement needed more working memory than it may have
        Interrupted,  // the user stopped a statement
        NoDataSource, // a connection string without a file
        NotATable,    // args[0]: the name, args[1]: what it is instead ("view")
        KeyNotRowKey, // args[0]: table, args[1]: column
        InexactMoney, // args[0]: the value, args[1]: the bound of exact fractional amounts
        NewKeyNotReturned,
        ChangedElsewhere, // args[0], where given: how the user undoes the change
        RemovedElsewhere, // args[0] likewise
        PatternTooLong,   // args[0]: the longest pattern in bytes
        // A server's path is "server:HOST:PORT/DATABASE".
        CannotConnect,     // args[0]: the client library's reason
        ServerUnreachable, // the connection went and could not be made again; args[0]: the reason
        ConnectionLost,    // during a statement: nothing of it was stored
        NoServerSupport,   // this build cannot reach servers
        NoBackup,          // this database cannot be copied into a backup file
    };

    explicit Error(const QString& text) : Error(Kind::Message, QString(), {text}) {}
    Error(Kind kind, const QString& path, const QStringList& args = {}, const QString& prefix = QString())
        : std::runtime_error(compose(kind, path, args, prefix).toStdString()), m_kind(kind), m_path(path), m_args(args),
          m_prefix(prefix)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QStringList& args() const { return m_args; }
    QString text() const { return QString::fromUtf8(what()); }
    // The same error, told as coming from `who` ("parts: ...").
    Error from(const QString& who) const
    {
        return Error(m_kind, m_path, m_args, who + QStringLiteral(": ") + m_prefix);
    }
    // The same error with other arguments, from a caller that knows more than the kit.
    Error with(const QStringList& args) const { return Error(m_kind, m_path, args, m_prefix); }

    // Turns a kind into the program's text; an empty result falls back to the kit's own.
    using Describer = std::function<QString(Kind, const QString& path, const QStringList& args)>;
    static void setDescriber(Describer d) { describer() = std::move(d); }
    static QString defaultText(Kind kind, const QString& path, const QStringList& args);

private:
    static Describer& describer()
    {
        static Describer d;
        return d;
    }
    static QString compose(Kind kind, const QString& path, const QStringList& args, const QString& prefix)
    {
        if (kind == Kind::Message) return prefix + args.value(0);
        QString t = describer() ? describer()(kind, path, args) : QString();
        if (t.isEmpty()) t = defaultText(kind, path, args);
        return prefix + t;
    }

    Kind m_kind;
    QString m_path;
    QStringList m_args;
    QString m_prefix;
};

inline QString Error::defaultText(Kind kind, const QString& path, const QStringList& a)
{
    switch (kind) {
    case Kind::Message:
    case Kind::Engine: return a.value(0);
    case Kind::Missing: return QStringLiteral("File \"%1\" not found").arg(path);
    case Kind::IsFolder: return QStringLiteral("\"%1\" is a folder, not a file").arg(path);
    case Kind::NotAFile: return QStringLiteral("\"%1\" is not a regular file").arg(path);
    case Kind::CannotOpen: return QStringLiteral("Cannot open file \"%1\": %2").arg(path, a.value(0));
    case Kind::AlreadyExists: return QStringLiteral("File \"%1\" already exists; it will not be overwritten").arg(path);
    case Kind::NotADatabase: return QStringLiteral("File \"%1\" is damaged or not a database").arg(path);
    case Kind::ForeignFormat:
        return QStringLiteral("File \"%1\" is a %2 database and cannot be opened").arg(path, a.value(0));
    case Kind::Busy: return QStringLiteral("Database \"%1\" is locked by another program").arg(path);
    case Kind::ReadOnly: return QStringLiteral("Database \"%1\" is read-only").arg(path);
    case Kind::DiskFull: return QStringLiteral("No space left for database \"%1\"").arg(path);
    case Kind::FileTooLarge: return QStringLiteral("Database \"%1\" reached the file size limit").arg(path);
    case Kind::WriteFailed: return QStringLiteral("Cannot write database \"%1\": %2").arg(path, a.value(0));
    case Kind::IoFailed: return QStringLiteral("Cannot read or write database \"%1\": %2").arg(path, a.value(0));
    case Kind::OutOfMemory: return QStringLiteral("A statement on \"%1\" needed too much working memory").arg(path);
    case Kind::Interrupted: return QStringLiteral("The statement on \"%1\" was interrupted").arg(path);
    case Kind::NoDataSource: return QStringLiteral("The connection string names no file (Data Source)");
    case Kind::NotATable:
        return QStringLiteral("\"%1\" in \"%2\" is a %3, not a table").arg(a.value(0), path, a.value(1));
    case Kind::KeyNotRowKey:
        return QStringLiteral("Column %1.%2 in \"%3\" is not the table's integer primary key")
            .arg(a.value(0), a.value(1), path);
    case Kind::InexactMoney:
        return QStringLiteral("Value %1 cannot be stored exactly (fractional amounts below %2)")
            .arg(a.value(0), a.value(1));
    case Kind::NewKeyNotReturned:
        return QStringLiteral("The new row was not stored: the database returned no key for it");
    case Kind::ChangedElsewhere: return QStringLiteral("Row not stored: another program changed it since it was read");
    case Kind::RemovedElsewhere: return QStringLiteral("Row not stored: another program removed it since it was read");
    case Kind::PatternTooLong: return QStringLiteral("LIKE or GLOB pattern too complex");
    case Kind::CannotConnect: return QStringLiteral("Cannot connect to %1: %2").arg(path, a.value(0));
    case Kind::ServerUnreachable: return QStringLiteral("No connection to %1: %2").arg(path, a.value(0));
    case Kind::ConnectionLost: return QStringLiteral("The connection to %1 was lost; nothing was stored").arg(path);
    case Kind::NoServerSupport: return QStringLiteral("This build cannot connect to database servers");
    case Kind::NoBackup: return QStringLiteral("This database cannot be copied into a backup file");
    }
    return a.value(0);
}

} // namespace kit
