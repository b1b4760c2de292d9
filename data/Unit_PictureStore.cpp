/*
 * Maps a slot number and the current catalogue record to a JPEG path under Dir_Root, and moves
 * pictures between that file and a picture box. Image_Path reads the id from FDM's ADOQuery1 at
 * the moment of the call, so loading, saving and deleting follow the record that is current then.
 */
#include "data/Unit_PictureStore.h"

#include "data/Unit_FDM.h"
#include "kit/widgets/PictureBox.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

QString Dir_Root;

namespace {
QPointer<widgets::PictureBox>& placeholderSource()
{
    // QPointer turns null when the box is destroyed; Set_Placeholder then leaves the target box as
    // it was.
    static QPointer<widgets::PictureBox> box;
    return box;
}

bool present(const QString& path) { return QFileInfo(path).isFile(); }
} // namespace

void Set_Placeholder_Source(widgets::PictureBox* box) { placeholderSource() = box; }

void Set_Placeholder(widgets::PictureBox& box)
{
    if (placeholderSource()) box.setPicture(placeholderSource()->picture());
}

QString Image_Path(int slot)
{
    const qint64 id = FDM->ADOQuery1->fieldByName(QStringLiteral("Id")).asInteger();
    // A bare root keeps its own separator, so its paths start with two; the system reads them alike.
    return Dir_Root + QStringLiteral("/DATA/IMAGE/%1/%2.jpg").arg(slot).arg(id);
}

void Image_Load(widgets::PictureBox& box, int slot)
{
    const QString path = Image_Path(slot);
    if (present(path)) box.setPicture(picture::Picture::loadFromFile(path));
    else Set_Placeholder(box);
}

void Image_Save(widgets::PictureBox& box, int slot)
{
    const picture::Picture jpeg = box.picture().toJpeg();
    box.setPicture(jpeg);
    jpeg.saveToFile(Image_Path(slot));
}

void Image_Delete(int slot)
{
    const QString path = Image_Path(slot);
    if (present(path)) QFile::remove(path);
}
