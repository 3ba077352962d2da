#pragma once
// The 70 faces of the chat: their text codes (case-sensitive), names and
// pictures. The pictures come from the program folder ("Face/<n>.gif", or
// the cell of "Pic/Faces.bmp"); a face without a picture file is drawn.
#include <QPixmap>
#include <QString>

class QTextDocument;

namespace FaceTable {
constexpr int Count = 70;
// Face n, 1 to 70; empty outside.
QString code(int n);
QString name(int n);
// The face's 19 x 19 picture.
QPixmap picture(int n);
// The 302 x 212 picture of all faces, 10 columns and 7 rows at a pitch of 30.
QPixmap grid();
// The name of the face's picture in an input document ("face:<n>"), and the
// face number of such a name (0 for another name).
QString imageName(int n);
int faceOfImage(const QString &name);
// Makes the face pictures known to a document (idempotent).
void addResources(QTextDocument *document);
// The document's text with every face picture written as its code.
QString plainTextWithCodes(const QTextDocument *document);
} // namespace FaceTable
