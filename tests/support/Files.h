#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace support {

// The whole file; empty when there is none or it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file that holds just bytes afterwards; one that cannot be written fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString() << ": " << f.errorString().toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
    ASSERT_TRUE(f.flush()) << path.toStdString();
}

} // namespace support
