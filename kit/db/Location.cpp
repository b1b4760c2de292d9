/*
 * Decides whether a typed target means a PostgreSQL server or a file. Location::parse looks for a
 * URI prefix first and then asks isKeyValueConnection, which scans the string pair by pair and
 * gives up at the first thing that does not fit, so that a file name which merely holds a '=' is
 * not taken for a server.
 */
#include "kit/db/Location.h"

#include <QSet>

namespace db {

bool isKeyValueConnection(const QString& s)
{
    // libpq's keywords (PostgreSQL 15 and 16); an unknown one makes libpq refuse the string too.
    static const QSet<QString> keys = {
        QStringLiteral("host"),
        QStringLiteral("hostaddr"),
        QStringLiteral("port"),
        QStringLiteral("dbname"),
        QStringLiteral("user"),
        QStringLiteral("password"),
        QStringLiteral("passfile"),
        QStringLiteral("require_auth"),
        QStringLiteral("channel_binding"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("client_encoding"),
        QStringLiteral("options"),
        QStringLiteral("application_name"),
        QStringLiteral("fallback_application_name"),
        QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"),
        QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"),
        QStringLiteral("tcp_user_timeout"),
        QStringLiteral("replication"),
        QStringLiteral("gssencmode"),
        QStringLiteral("sslmode"),
        QStringLiteral("requiressl"),
        QStringLiteral("sslcompression"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("sslpassword"),
        QStringLiteral("sslcertmode"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcrl"),
        QStringLiteral("sslcrldir"),
        QStringLiteral("sslsni"),
        QStringLiteral("requirepeer"),
        QStringLiteral("ssl_min_protocol_version"),
        QStringLiteral("ssl_max_protocol_version"),
        QStringLiteral("krbsrvname"),
        QStringLiteral("gsslib"),
        QStringLiteral("gssdelegation"),
        QStringLiteral("service"),
        QStringLiteral("target_session_attrs"),
        QStringLiteral("load_balance_hosts"),
    };
    const qsizetype n = s.size();
    qsizetype i = 0, pairs = 0;
    const auto skipSpace = [&] {
        while (i < n && s[i].isSpace()) ++i;
    };
    for (;;) {
        skipSpace();
        // The string may end only here, between pairs; a blank one has no pairs and is refused.
        if (i == n) return pairs > 0;
        const qsizetype start = i;
        while (i < n && s[i] != u'=' && !s[i].isSpace()) ++i;
        // One unknown key settles it: a=b/BD.bin stops at a and is a path. The comparison is
        // case-sensitive, so Host is refused too.
        if (!keys.contains(s.mid(start, i - start))) return false;
        skipSpace();
        if (i == n || s[i] != u'=') return false;
        ++i;
        // Blanks after '=' are skipped before the value is read, so in "host= dbname=x" the value
        // of host is dbname=x, and there is one pair.
        skipSpace();
        // As libpq reads a value: quoted with backslash escapes, or up to the next blank.
        if (i < n && s[i] == u'\'') {
            for (++i;; ++i) {
                if (i >= n) return false;
                // Together with the loop's own step this passes over the escaped character, so \'
                // does not end the value.
                if (s[i] == u'\\') ++i;
                else if (s[i] == u'\'') break;
            }
            ++i;
        } else {
            while (i < n && !s[i].isSpace()) i += s[i] == u'\\' ? 2 : 1;
        }
        ++pairs;
    }
}

Location Location::parse(const QString& target)
{
    const QString t = target.trimmed();
    if (t.startsWith(QStringLiteral("postgresql://")) || t.startsWith(QStringLiteral("postgres://"))
        || isKeyValueConnection(t))
        return server(t);
    // The untrimmed text, because blanks at either end may belong to the file name.
    return file(target);
}

} // namespace db
