#pragma once
// The faces as pictures: in the chat input (a picture per face, turned back
// into its code when the text is sent), in the display and in the face
// picker's grid. The pictures are the installation's files ("Face/<n>.gif",
// "Pic/Faces.bmp"); where they are missing, drawn stand-ins serve.
#include "messenger/engine/chatfaces.h"

#include <QImage>

class QTextCursor;
class QTextDocument;

// The 19 x 19 picture of face n (1..70): its own file, else its cell of the grid file, else drawn.
QImage FaceImage(int n);
// All faces in their grid (10 columns, 30 pixels apart, 302 x 212): the grid file, else composed.
QImage FacesGrid();
// Gives the document the faces' pictures under the names the HTML and the input use.
void RegisterFaceImages(QTextDocument *document);
// Face n as a picture at the cursor (replacing its selection).
void InsertFace(QTextCursor &cursor, int n);
// The face shown by a picture of the input (its image name), 0 for another picture.
int FaceOfImage(const QString &imageName);
// The input's text with every face picture as its code.
QString TextWithFaceCodes(const QTextDocument *document);
// Every typed face code of the input becomes the face's picture; true when one did.
bool ReplaceTypedFaceCodes(QTextDocument *document);
