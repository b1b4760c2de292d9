// Writes to a catalogue the way the program does, reporting every step it completed on stdout,
// so that a test may kill it, starve it of disk space or run two of it against one file.
//
//   fault-writer stream CATALOGUE ROOT SEED   inserts, edits and pictures until killed
//   fault-writer serve CATALOGUE ROOT         one command a line on stdin, one answer a line
#include "Row.h"
#include "data/schema/CatalogueData.h"
#include "data/pictures/PictureStore.h"
#include "kit/db/Engine.h"
#include "kit/picture/Picture.h"
#include "translations/Texts.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <sys/resource.h>

namespace {
// The writer's one catalogue, made in main().
CatalogueData* s_data = nullptr;
CatalogueData* catalogueData() { return s_data; }
} // namespace

namespace {

void say(const QString& line)
{
    // Unbuffered in effect: a line the test reads is a step that really finished.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString stateName(db::Query::State s)
{
    switch (s) {
    case db::Query::State::Inactive: return QStringLiteral("Inactive");
    case db::Query::State::Browse: return QStringLiteral("Browse");
    case db::Query::State::Edit: return QStringLiteral("Edit");
    case db::Query::State::Insert: return QStringLiteral("Insert");
    }
    return {};
}

QImage noise(quint32 seed, int side)
{
    // Noise keeps the JPEG large, so that a kill often lands inside the write.
    QRandomGenerator rng(seed);
    QImage img(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) img.setPixel(x, y, rng.generate() | 0xff000000u);
    return img;
}

QString filler(quint32 seed, int length)
{
    QRandomGenerator rng(seed);
    QString s;
    s.reserve(length);
    for (int i = 0; i < length; ++i) s += QChar(u'а' + int(rng.bounded(32)));
    return s;
}

void fill(db::Query& q, const QString& name, qint64 kolvo, qint64 zenaUnits, const QString& other)
{
    q.fieldByName(QStringLiteral("Naimenovanie")).setValue(db::Value::text(name));
    q.fieldByName(QStringLiteral("kolvo")).setValue(db::Value::integer(kolvo));
    q.fieldByName(QStringLiteral("zena")).setValue(db::Value::money(db::Money::fromUnits(zenaUnits)));
    q.fieldByName(QStringLiteral("other")).setValue(db::Value::text(other));
}

bool locate(db::Query& q, qint64 id)
{
    for (q.first(); !q.eof(); q.next())
        if (q.fieldByName(QStringLiteral("id")).asInteger() == id) return true;
    return false;
}

qint64 currentId() { return catalogueData()->parts->fieldByName(QStringLiteral("id")).asInteger(); }

// Saves a picture for the current row as the editor does; returns the checksum of the JPEG written.
QString savePicture(int slot, quint32 seed, int side, bool announce)
{
    const picture::Picture pic = picture::Picture::fromImage(noise(seed, side));
    const QString expected = sha1Hex(pic.toJpeg().jpegBytes());
    if (announce) say(QStringLiteral("WILL %1 %2").arg(pictures::slotPath(slot, currentId()), expected));
    const auto save = pictures::beginSave(currentId());
    save->stage(slot, pic, std::nullopt);
    save->commit(currentId());
    save->publish(slot);
    return expected;
}

void setFileLimit(rlim_t bytes)
{
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

int stream(quint32 seed)
{
    db::Query& q = *catalogueData()->parts;
    QRandomGenerator rng(seed);
    say(QStringLiteral("READY"));
    for (int n = 0;; ++n) {
        const quint32 r = rng.bounded(10);
        if (r < 4 || q.rowCount() == 0) {
            q.append();
            fill(q, QStringLiteral("S%1-%2").arg(seed).arg(n), rng.bounded(100000), rng.bounded(1000000),
                 filler(rng.generate(), int(rng.bounded(4000))));
            say(QStringLiteral("TRY ins ") + rowText(q));
            q.post();
            say(QStringLiteral("POST %1 %2").arg(currentId()).arg(rowText(q)));
        } else if (r < 7) {
            q.moveTo(int(rng.bounded(quint32(q.rowCount()))));
            q.edit();
            fill(q, q.fieldByName(QStringLiteral("Naimenovanie")).asString(), rng.bounded(100000), rng.bounded(1000000),
                 filler(rng.generate(), int(rng.bounded(4000))));
            say(QStringLiteral("TRY %1 %2").arg(currentId()).arg(rowText(q)));
            q.post();
            say(QStringLiteral("POST %1 %2").arg(currentId()).arg(rowText(q)));
        } else {
            q.moveTo(int(rng.bounded(quint32(q.rowCount()))));
            const int slot = 1 + int(rng.bounded(2));
            const QString sum = savePicture(slot, rng.generate(), 64 + int(rng.bounded(160)), true);
            say(QStringLiteral("PIC %1 %2").arg(pictures::slotPath(slot, currentId()), sum));
        }
    }
}

// Commands and answers are single lines; an answer starts with OK or ERR.
int serve()
{
    db::Query& q = *catalogueData()->parts;
    say(QStringLiteral("READY"));
    std::string raw;
    while (std::getline(std::cin, raw)) {
        const QStringList w = QString::fromStdString(raw).split(u' ', Qt::SkipEmptyParts);
        if (w.isEmpty()) continue;
        const QString& cmd = w[0];
        try {
            if (cmd == u"quit") {
                say(QStringLiteral("OK"));
                return 0;
            } else if (cmd == u"limit") { // further file writes beyond this size fail with EFBIG
                setFileLimit(rlim_t(w.value(1).toLongLong()));
                say(QStringLiteral("OK"));
            } else if (cmd == u"unlimit") {
                setFileLimit(RLIM_INFINITY);
                say(QStringLiteral("OK"));
            } else if (cmd == u"insert") { // insert NAME OTHERLEN
                q.append();
                fill(q, w.value(1), 7, 12345, filler(1, w.value(2).toInt()));
                q.post();
                say(QStringLiteral("OK %1").arg(currentId()));
            } else if (cmd == u"edit") { // edit ID NAME OTHERLEN
                if (!locate(q, w.value(1).toLongLong())) throw std::runtime_error("no such row");
                q.edit();
                fill(q, w.value(2), 8, 54321, filler(2, w.value(3).toInt()));
                q.post();
                say(QStringLiteral("OK %1").arg(currentId()));
            } else if (cmd == u"post") {
                q.post();
                say(QStringLiteral("OK %1").arg(currentId()));
            } else if (cmd == u"cancel") {
                q.cancel();
                say(QStringLiteral("OK"));
            } else if (cmd == u"refresh") {
                q.refresh();
                say(QStringLiteral("OK %1").arg(q.rowCount()));
            } else if (cmd == u"reopen") {
                q.close();
                q.open();
                say(QStringLiteral("OK %1").arg(q.rowCount()));
            } else if (cmd == u"get") { // get ID: the row as this program holds it
                if (!locate(q, w.value(1).toLongLong())) throw std::runtime_error("no such row");
                say(QStringLiteral("OK ") + rowText(q));
            } else if (cmd == u"state") {
                say(QStringLiteral("OK %1 %2").arg(stateName(q.state()), q.isEditing() ? rowText(q) : QString()));
            } else if (cmd == u"pic") { // pic ID SLOT SEED SIDE
                if (!locate(q, w.value(1).toLongLong())) throw std::runtime_error("no such row");
                say(QStringLiteral("OK ")
                    + savePicture(w.value(2).toInt(), w.value(3).toUInt(), w.value(4).toInt(), false));
            } else if (cmd == u"lock") { // holds the write lock until unlock, as a long save would
                catalogueData()->connection->engine().exec(QStringLiteral("BEGIN IMMEDIATE"));
                catalogueData()->connection->engine().exec(QStringLiteral("UPDATE Tip SET Tip = Tip"));
                say(QStringLiteral("OK"));
            } else if (cmd == u"unlock") {
                catalogueData()->connection->engine().exec(QStringLiteral("COMMIT"));
                say(QStringLiteral("OK"));
            } else {
                say(QStringLiteral("ERR ? unknown command"));
            }
        } catch (const std::exception& e) {
            say(QStringLiteral("ERR %1 %2").arg(stateName(q.state()), QString::fromUtf8(e.what())));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A write beyond the file size limit must fail with EFBIG, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // Its answers carry the program's words for the kit's errors.
    texts::install(app);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: fault-writer stream|serve CATALOGUE ROOT [SEED]\n", stderr);
        return 2;
    }
    try {
        s_data = new CatalogueData(&app);
        catalogueData()->connection->setConnectionString(
            QStringLiteral("Data Source=%1;Busy Timeout=300").arg(args[2]));
        catalogueData()->connection->open();
        catalogueData()->parts->open();
        pictures::setRoot(args[3]);
        if (args[1] == u"stream") return stream(args.value(4).toUInt());
        return serve();
    } catch (const std::exception& e) {
        say(QStringLiteral("FATAL ") + QString::fromUtf8(e.what()));
        return 1;
    }
}
