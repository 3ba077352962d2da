#include "updatepackagefiles.h"

#include "data/packedfile.h"
#include "gbk.h"

#include <QtEndian>

QByteArray UpdatePackageBytes(const QStringList &files)
{
    QByteArray index, body;
    for (const QString &file : files) {
        const qsizetype bar = file.indexOf(QLatin1Char('|'));
        // A packed file is its 8-byte length and one zlib stream: the stream is the member.
        const QByteArray member = CompressStream(ToGbk(file.mid(bar + 1))).mid(8);
        index += ToGbk(file.left(bar)) + '|' + QByteArray::number(member.size()) + "\r\n";
        body += member;
    }
    QByteArray length(4, '\0');
    qToLittleEndian<qint32>(qint32(index.size()), length.data());
    return QByteArray("\x03vqf\x01", 5) + length + index + body;
}
