/*
 * Copies a catalogue between files and servers, in either direction. copy opens the source, then
 * does its work in the callback of build, so the rows go into the target's single transaction:
 * first the tables, column by column as the schema lists them, then the pictures. Pictures bound
 * for a server are inserted in that transaction; those bound for slot files are staged on disk and
 * get their final names after build has returned. The part ids gathered with the rows tell which
 * slot files to look for when the source is a file.
 */
#include "tools/catalogue/Copy.h"
#include "tools/catalogue/Catalogue.h"

#include "data/schema/CatalogueSchema.h"

#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/picture/FileIo.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace catalogue {
namespace {

std::unique_ptr<db::Engine> openSource(const QString& from)
{
    return isServer(from) ? db::Engine::openServer(from) : db::Engine::openFile(from);
}

// Slot 2 of part 17 is DATA/IMAGE/2/17.jpg under the root.
QString pictureFile(const QString& root, int slot, std::int64_t id)
{
    return QStringLiteral("%1/DATA/IMAGE/%2/%3.jpg").arg(root).arg(slot).arg(id);
}

} // namespace

QString CopySummary::toText() const
{
    return QStringLiteral("Parts: %1, types: %2, places: %3, pictures: %4\n")
        .arg(parts)
        .arg(types)
        .arg(places)
        .arg(pictures);
}

CopySummary copy(const QString& from, const QString& to, const QString& pictureRoot)
{
    const bool fromServer = isServer(from), toServer = isServer(to);
    // Matters for two files only; the paths are made absolute first, so a relative and a full
    // spelling of one path compare equal.
    if (!fromServer && !toServer && QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        throw db::Error(QStringLiteral("Каталог нельзя скопировать в самого себя."));
    // Opened before build is called, so a source that cannot be opened leaves no target begun.
    auto source = openSource(from);
    CopySummary summary;
    // Pictures bound for slot files wait staged until the catalogue is in: a failure leaves none.
    struct Staged {
        QString staged, target;
    };
    std::vector<Staged> staged;
    auto discard = [&] {
        for (const Staged& s : staged) picture::discardStaged(s.staged);
        staged.clear();
    };
    // Keys of the copied parts, in ascending order; used only when pictures are read from slot
    // files.
    std::vector<std::int64_t> ids;

    try {
        build(to, [&](db::Engine& target) {
            // One snapshot of the source, however long the copy takes, without blocking its writers.
            source->beginRead();
            // Ends the read on each way out of the callback, the early return and exceptions
            // included. Errors are swallowed because an exception leaving a destructor would
            // terminate the program.
            struct End {
                db::Engine& e;
                ~End()
                {
                    try {
                        e.rollback();
                    } catch (...) {
                    }
                }
            } end{*source};
            for (const Table* table : tables()) {
                const Table& t = *table;
                QStringList names, marks;
                for (const Column& c : t.columns) {
                    // The same name list serves the SELECT and the INSERT, so result column c
                    // always belongs to parameter c + 1. Three columns give the marks ?1, ?2, ?3.
                    names << QString::fromLatin1(c.name);
                    marks << QStringLiteral("?%1").arg(marks.size() + 1);
                }
                const QString list = names.join(QStringLiteral(", "));
                auto in = source->prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                              .arg(list, QString::fromLatin1(t.name), names.front()));
                auto out =
                    target.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(QString::fromLatin1(t.name), list, marks.join(QStringLiteral(", "))));
                std::int64_t maxKey = 0, rows = 0;
                const bool parts = QLatin1String(t.name) == QLatin1String("BD");
                while (in->step()) {
                    for (std::size_t c = 0; c < t.columns.size(); ++c) {
                        const int i = int(c);
                        db::Value v;
                        // A NULL skips the switch and leaves v empty, so it arrives as NULL and
                        // not as zero or empty text.
                        if (!in->isNull(i)) {
                            switch (t.columns[c].kind) {
                            case db::Field::Kind::AutoInc:
                            case db::Field::Kind::Integer: v = db::Value::integer(in->integer(i)); break;
                            case db::Field::Kind::BCD: v = db::Value::money(in->money(i)); break;
                            case db::Field::Kind::WideString:
                            case db::Field::Kind::WideMemo: {
                                const auto s = in->text(i);
                                v = db::Value::text(QString::fromUtf8(s.data(), qsizetype(s.size())));
                                break;
                            }
                            }
                        }
                        out->bind(i + 1, v);
                    }
                    // Relies on the first column of each table being its integer key.
                    const std::int64_t key = in->integer(0);
                    maxKey = std::max(maxKey, key);
                    if (parts) ids.push_back(key);
                    out->step();
                    out->reset();
                    ++rows;
                }
                // The source's counter can be ahead of its rows. If ids went up to 9 and those
                // above 5 were deleted, maxKey is 5 but lastKey gives 9, and the copy will not
                // hand out 6 to 9 again.
                const std::int64_t last = std::max(maxKey, source->lastKey(QString::fromLatin1(t.name)));
                if (last > 0) target.setNextKey(QString::fromLatin1(t.name), last);
                // Tables are told apart by name, and whatever is neither BD nor Tip counts as
                // places; a further table in the schema would need a branch here.
                if (parts) summary.parts = rows;
                else if (QLatin1String(t.name) == QLatin1String("Tip")) summary.types = rows;
                else summary.places = rows;
            }

            // Pictures, byte for byte.
            if (!fromServer && !toServer) return; // both files read the same slot folders
            auto put = [&](std::int64_t id, int slot, const QByteArray& jpeg) {
                ++summary.pictures;
                if (toServer) {
                    // The picture travels as hex text and decode() makes bytes of it again: FF D8
                    // is sent as ffd8.
                    auto st = target.prepare(
                        QStringLiteral("INSERT INTO image (id, slot, jpeg) VALUES (?1, ?2, decode(?3, 'hex'))"));
                    st->bind(1, db::Value::integer(id));
                    st->bind(2, db::Value::integer(slot));
                    st->bind(3, db::Value::text(QString::fromLatin1(jpeg.toHex())));
                    st->step();
                    return;
                }
                const QString file = pictureFile(pictureRoot, slot, id);
                if (QFileInfo::exists(file))
                    throw db::Error(QStringLiteral("Файл рисунка \"%1\" уже есть; он не будет перезаписан.").arg(file));
                // The slot folder has to exist before a file can be staged in it.
                QDir().mkpath(QFileInfo(file).absolutePath());
                staged.push_back({picture::stageFile(QFileInfo(file).absolutePath(), jpeg, file), file});
            };
            if (fromServer) {
                auto in = source->prepare(QStringLiteral("SELECT id, slot, jpeg FROM image ORDER BY id, slot"));
                while (in->step()) {
                    // PostgreSQL's hex output of bytea starts with a backslash and an x; mid(2)
                    // drops these two characters before decoding.
                    const auto hex = in->text(2);
                    put(in->integer(0), int(in->integer(1)),
                        QByteArray::fromHex(QByteArray(hex.data(), qsizetype(hex.size())).mid(2)));
                }
            } else {
                // Goes by the copied ids, so a slot file without a part is not picked up, and a
                // part without a picture is simply passed over.
                for (const std::int64_t id : ids)
                    for (int slot = 1; slot <= 2; ++slot) {
                        const QString file = pictureFile(pictureRoot, slot, id);
                        if (QFileInfo(file).isFile()) put(id, slot, picture::readWholeFile(file));
                    }
            }
        });
    } catch (...) {
        // By now build has undone the target itself; the staged pictures are what is left to
        // remove.
        discard();
        throw;
    }
    for (const Staged& s : staged) picture::publishFile(s.staged, s.target);
    staged.clear();
    return summary;
}

} // namespace catalogue
