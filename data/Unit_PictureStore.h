#pragma once
#include <QString>

namespace widgets {
class PictureBox;
}

// The root of the picture folders: the working directory when the main window was created.
extern QString Dir_Root;

// The box whose picture stands in for a missing file (the main window's hidden sImage3).
void Set_Placeholder_Source(widgets::PictureBox* box);
// Gives the box its own copy of the placeholder picture.
void Set_Placeholder(widgets::PictureBox& box);

// The slot file of the current catalogue record: Dir_Root/DATA/IMAGE/<slot>/<id>.jpg.
QString Image_Path(int slot);
// The slot file into the box, or the placeholder where there is none (a folder does not count).
void Image_Load(widgets::PictureBox& box, int slot);
// Re-encodes the box's picture as JPEG, keeps the new JPEG in the box and writes it to the slot file.
void Image_Save(widgets::PictureBox& box, int slot);
// Removes the slot file if there is one; a failure is ignored.
void Image_Delete(int slot);
