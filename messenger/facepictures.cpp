/*
 * Supplies face pictures to the chat input, the display and the face picker, and converts between
 * typed face codes, inserted pictures and the text that is sent. A face's picture comes from its
 * own file, else its cell of the grid file, else a drawing, and is kept in a static cache so each
 * face is worked out once. A document receives the pictures as image resources named by the face's
 * file name. InsertFace registers them on the first insertion into that document.
 * TextWithFaceCodes and ReplaceTypedFaceCodes convert in the two directions between pictures and
 * codes.
 */
#include "facepictures.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// A stand-in face: a disc in a colour of its own with eyes and a mouth that
// vary with the number, so that neighbouring faces differ.
QImage drawnFace(int n)
{
    QImage image(Faces::PictureSize, Faces::PictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Faces 1..25 are drawn yellow. The others step 47 degrees of hue per number, so face 30 gets
    // 1410 % 360 = 330, and neighbouring numbers land far apart.
    const QColor fill = QColor::fromHsv((n * 47) % 360, n <= 25 ? 40 : 150, 255);
    p.setPen(QPen(QColor(0x60, 0x40, 0x10), 1));
    p.setBrush(n <= 25 ? QColor(0xFF, 0xD8, 0x30) : fill);
    p.drawEllipse(QRectF(0.5, 0.5, 18, 18));
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    // The eye radius cycles through 1.2, 1.7 and 2.2 as n % 3 goes 0, 1, 2.
    const qreal eye = 1.2 + (n % 3) * 0.5;
    p.drawEllipse(QPointF(6, 7), eye, eye);
    p.drawEllipse(QPointF(13, 7), eye, eye);
    QPainterPath mouth;
    // The unhappy faces frown (angry, sad, crying, disappointed, ill, too bad, broken heart).
    static const QList<int> frowns = {7, 10, 11, 12, 16, 62, 68};
    // Y grows downward, so a negative bend lifts the middle of the mouth above its ends into a
    // frown, while a bend of 1.5 to 3.5 pulls it down into a smile.
    const qreal bend = frowns.contains(n) ? -3.0 : 1.5 + (n % 3);
    mouth.moveTo(5, 12.5);
    mouth.quadTo(9.5, 12.5 + bend, 14, 12.5);
    p.setPen(QPen(Qt::black, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    return image;
}

const QImage &gridFile()
{
    // The grid file is read once, on first use, and kept for the process; a null image means it
    // could not be read.
    static const QImage grid(FacesGridFile());
    return grid;
}

const QHash<QString, int> &imageNames()
{
    // Maps each face's file name back to its number. It is built once and lets the input tell face
    // pictures from other pictures.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> h;
        for (int n = 1; n <= Faces::Count; ++n)
            h.insert(FacePictureFile(n), n);
        return h;
    }();
    return names;
}

} // namespace

QImage FaceImage(int n)
{
    if (n < 1 || n > Faces::Count)
        return QImage();
    // Each face is worked out once and then reused; numbers outside 1..Count return a null image
    // before the cache is touched.
    static QHash<int, QImage> cache;
    if (cache.contains(n))
        return cache.value(n);
    QImage image(FacePictureFile(n));
    if (image.isNull() && !gridFile().isNull())
        image = gridFile().copy(FaceGridX(n), FaceGridY(n), Faces::PictureSize, Faces::PictureSize);
    if (image.isNull())
        image = drawnFace(n);
    cache.insert(n, image);
    return image;
}

QImage FacesGrid()
{
    // The grid file is checked on every call, and the composed grid is built only when that file
    // is missing. Composing asks FaceImage for each face, so each face's own fallbacks still
    // apply.
    if (!gridFile().isNull())
        return gridFile();
    static const QImage composed = [] {
        QImage grid(302, 212, QImage::Format_ARGB32_Premultiplied);
        grid.fill(Qt::white);
        QPainter p(&grid);
        p.setPen(QColor(0xD0, 0xD0, 0xD0));
        for (int i = 0; i <= Faces::Columns; ++i)
            p.drawLine(i * Faces::Pitch, 0, i * Faces::Pitch, 7 * Faces::Pitch);
        for (int i = 0; i <= 7; ++i)
            p.drawLine(0, i * Faces::Pitch, Faces::Columns * Faces::Pitch, i * Faces::Pitch);
        for (int n = 1; n <= Faces::Count; ++n)
            p.drawImage(FaceGridX(n), FaceGridY(n), FaceImage(n));
        return grid;
    }();
    return composed;
}

void RegisterFaceImages(QTextDocument *document)
{
    for (int n = 1; n <= Faces::Count; ++n) {
        const QString name = FacePictureFile(n);
        document->addResource(QTextDocument::ImageResource, QUrl(name), FaceImage(n));
        // The HTML names the file by its path; QUrl reads a bare path as a relative URL.
        document->addResource(QTextDocument::ImageResource, QUrl::fromLocalFile(name), FaceImage(n));
    }
}

void InsertFace(QTextCursor &cursor, int n)
{
    if (!FaceByNumber(n))
        return;
    QTextDocument *document = cursor.document();
    // All faces are registered only when face n is not yet a resource of the document, so the
    // first face inserted sets up the whole document.
    if (document && document->resource(QTextDocument::ImageResource, QUrl(FacePictureFile(n))).isNull())
        RegisterFaceImages(document);
    QTextImageFormat image;
    // The image name is the face's file name, the same name RegisterFaceImages used and
    // FaceOfImage maps back to n.
    image.setName(FacePictureFile(n));
    image.setWidth(Faces::PictureSize);
    image.setHeight(Faces::PictureSize);
    image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    image.setToolTip(FaceByNumber(n)->name + QLatin1Char(' ') + FaceByNumber(n)->code);
    cursor.insertImage(image);
}

int FaceOfImage(const QString &imageName)
{
    // A name that is not known gives 0, a number no face has.
    return imageNames().value(imageName, 0);
}

QString TextWithFaceCodes(const QTextDocument *document)
{
    QString text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QString part = fragment.text();
            if (format.isImageFormat()) {
                const int face = FaceOfImage(format.toImageFormat().name());
                // One picture per object character of the fragment.
                const QString code = face ? FaceByNumber(face)->code : QString();
                part.replace(QChar::ObjectReplacementCharacter, code);
            }
            // Line separators inside a block become newlines. Any object character still left (a
            // picture that is not a face) is dropped.
            part.replace(QChar::LineSeparator, QLatin1Char('\n'));
            part.remove(QChar::ObjectReplacementCharacter);
            text += part;
        }
    }
    return text;
}

bool ReplaceTypedFaceCodes(QTextDocument *document)
{
    bool replaced = false;
    QTextCursor cursor(document);
    const QString plain = document->toPlainText();
    // From the end, so earlier positions stay valid.
    QList<QPair<qsizetype, int>> found;
    // A match moves i past the whole code, so codes never overlap: a two-character code found at 3
    // is recorded with its face, and scanning resumes at 5.
    for (qsizetype i = 0; i < plain.size();) {
        if (const int face = FaceCodeAt(plain, i)) {
            found.append({i, face});
            i += FaceByNumber(face)->code.size();
        } else {
            ++i;
        }
    }
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        // The cursor selects exactly the code's characters, so InsertFace replaces them with the
        // single picture.
        cursor.setPosition(int(it->first));
        cursor.setPosition(int(it->first + FaceByNumber(it->second)->code.size()), QTextCursor::KeepAnchor);
        InsertFace(cursor, it->second);
        replaced = true;
    }
    return replaced;
}
