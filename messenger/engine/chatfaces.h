#pragma once
// The 70 faces (emoticons) of the messenger: each a number (1 to 70), the
// text code it travels as inside a chat message, and its name. Codes are
// case-sensitive. A face is a picture in the chat input and in the display;
// on the wire and in the history files it is its code.
#include <QList>
#include <QString>
#include <QStringView>

struct ChatFace {
    int number = 0;
    QString code;
    QString name;
};

namespace Faces {
constexpr int Count = 70;
// The grid picture of all faces: 10 columns, cells 30 pixels apart, each
// face's 19 x 19 picture 6 pixels right of and below its cell's corner.
constexpr int Columns = 10;
constexpr int Pitch = 30;
constexpr int Inset = 6;
constexpr int PictureSize = 19;
} // namespace Faces

// The faces in their order (index 0 is face 1).
const QList<ChatFace> &ChatFaces();
// Face n (1..70), or null.
const ChatFace *FaceByNumber(int n);
// The face whose code starts text at pos (the lowest number among the codes
// that match there), 0 when none does.
int FaceCodeAt(QStringView text, qsizetype pos);
// The picture file of face n for the display: "Face/" + n + ".gif" below the program folder.
QString FacePictureFile(int n);
// The grid picture of all faces: "Pic/Faces.bmp" below the program folder.
QString FacesGridFile();
// Top left corner of face n's picture in the grid.
inline int FaceGridX(int n) { return ((n - 1) % Faces::Columns) * Faces::Pitch + Faces::Inset; }
inline int FaceGridY(int n) { return ((n - 1) / Faces::Columns) * Faces::Pitch + Faces::Inset; }
