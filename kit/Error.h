#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kit {

// Carries what went wrong as a kind with the path and arguments it concerns, and the text a user
// reads; what() is that text in UTF-8 so any std::exception catcher can show it. The texts of the
// kinds are English through tr(): the program's translation, installed before, gives its own words.
class Error : public std::runtime_error {
    Q_DECLARE_TR_FUNCTIONS(kit::Error)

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
    Error(Kind kind, const QString& path, const QStringList& args = {})
        : std::runtime_error(defaultText(kind, path, args).toStdString()), m_kind(kind), m_path(path), m_args(args)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QStringList& args() const { return m_args; }
    QString text() const { return QString::fromUtf8(what()); }
    // The same error with other arguments, from a caller that knows more than the kit.
    Error with(const QStringList& args) const { return Error(m_kind, m_path, args); }

    // The text of a kind, in the language of the translators installed now.
    static QString defaultText(Kind kind, const QString& path, const QStringList& args);

private:
    static QString grouped(const QString& digits);

    Kind m_kind;
    QString m_path;
    QStringList m_args;
};

inline QString Error::defaultText(Kind kind, const QString& path, const QStringList& a)
{
    // A file as the system writes it (with "\\" on Windows); a server ("server:HOST:PORT/DATABASE") by
    // its host and database, never by how it was reached.
    QString place = QDir::toNativeSeparators(path);
    if (path.startsWith(QLatin1String("server:"))) {
        const QString rest = path.mid(7);
        const qsizetype slash = rest.lastIndexOf(u'/');
        place = tr("server %1, database %2").arg(rest.left(slash), rest.mid(slash + 1));
    }
    switch (kind) {
    case Kind::Message:
    case Kind::Engine: return a.value(0);
    case Kind::Missing: return tr("File \"%1\" not found").arg(place);
    case Kind::IsFolder: return tr("\"%1\" is a folder, not a file").arg(place);
    case Kind::NotAFile: return tr("\"%1\" is not a regular file").arg(place);
    case Kind::CannotOpen: return tr("Cannot open file \"%1\": %2").arg(place, a.value(0));
    case Kind::AlreadyExists: return tr("File \"%1\" already exists; it will not be overwritten").arg(place);
    case Kind::NotADatabase:
        if (!a.isEmpty()) return tr("File \"%1\" is not a %2 database and cannot be opened").arg(place, a.value(0));
        return tr("File \"%1\" is damaged or not a database").arg(place);
    case Kind::ForeignFormat:
        //: %2 names the format; the engine knows one, Jet (Microsoft Access's).
        return tr("File \"%1\" is a %2 database and cannot be opened").arg(place, a.value(0));
    case Kind::Busy: return tr("Database \"%1\" is locked by another program").arg(place);
    case Kind::ReadOnly: return tr("Database \"%1\" is read-only").arg(place);
    case Kind::DiskFull: return tr("No space left for database \"%1\"").arg(place);
    case Kind::FileTooLarge: return tr("Database \"%1\" reached the file size limit").arg(place);
    case Kind::WriteFailed: return tr("Cannot write database \"%1\": %2").arg(place, a.value(0));
    case Kind::IoFailed: return tr("Cannot read or write database \"%1\": %2").arg(place, a.value(0));
    case Kind::OutOfMemory: return tr("A statement on \"%1\" needed too much working memory").arg(place);
    case Kind::Interrupted: return tr("The statement on \"%1\" was interrupted").arg(place);
    case Kind::NoDataSource: return tr("The connection string names no file (Data Source)");
    case Kind::NotATable:
        return tr("Database \"%1\" cannot be opened: %2 in it is %3, not a table")
            .arg(place, a.value(0), a.value(1) == QLatin1String("view") ? tr("a view") : tr("another kind of object"));
    case Kind::KeyNotRowKey:
        return tr("Database \"%1\" cannot be opened: column %3 of table %2 is not its integer primary key "
                  "(INTEGER PRIMARY KEY), so its rows cannot be told apart")
            .arg(place, a.value(0), a.value(1));
    case Kind::InexactMoney:
        return tr("Value %1 cannot be stored exactly: fractional amounts are allowed below %2")
            .arg(a.value(0), grouped(a.value(1)));
    case Kind::NewKeyNotReturned: return tr("The new row was not stored: the database returned no key for it");
    // Esc undoes a change in a grid; a window that has its own way names it.
    case Kind::ChangedElsewhere:
        return tr("Row not stored: another program changed it since it was read. Undo the changes (%1) and refresh "
                  "the list to see the new values")
            .arg(a.value(0, QStringLiteral("Esc")));
    case Kind::RemovedElsewhere:
        return tr("Row not stored: another program removed it since it was read. Undo the changes (%1) and refresh "
                  "the list")
            .arg(a.value(0, QStringLiteral("Esc")));
    case Kind::PatternTooLong:
        //: %2 is how many two-byte (Cyrillic) letters fit in %1 bytes.
        return tr("Text too long to search for: at most %1 bytes can be searched (about %2 Cyrillic letters); "
                  "shorten it")
            .arg(a.value(0), QString::number(a.value(0).toInt() / 2));
    case Kind::CannotConnect: return tr("Cannot connect to the database server (%1): %2").arg(place, a.value(0));
    case Kind::ServerUnreachable: return tr("No connection to the database server (%1): %2").arg(place, a.value(0));
    case Kind::ConnectionLost:
        return tr("The connection to the database server (%1) was lost: nothing was stored. Try again when the "
                  "server is available")
            .arg(place);
    case Kind::NoServerSupport: return tr("This build cannot connect to database servers");
    case Kind::NoBackup: return tr("This database cannot be copied into a backup file");
    }
    return a.value(0);
}

// 100000000000 as 100 000 000 000.
inline QString Error::grouped(const QString& digits)
{
    QString s = digits;
    for (qsizetype i = s.size() - 3; i > 0; i -= 3) s.insert(i, u' ');
    return s;
}

} // namespace kit
