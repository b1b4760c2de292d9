#pragma once
#include "kit/db/Query.h"

#include <QCryptographicHash>
#include <QString>

// The writer and the test describe a catalogue row the same way, so that what one reports can be
// compared with what the other reads back.
inline QString sha1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

inline QString rowText(const db::Query& q)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(q.fieldByName(QStringLiteral("Naimenovanie")).asString())
        .arg(q.fieldByName(QStringLiteral("kolvo")).asInteger())
        .arg(q.fieldByName(QStringLiteral("zena")).asMoney().units())
        .arg(sha1Hex(q.fieldByName(QStringLiteral("other")).asString().toUtf8()));
}
