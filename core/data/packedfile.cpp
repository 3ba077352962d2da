// The packed file: 8 bytes of little-endian signed length, then one zlib stream.
#include "data/packedfile.h"

#include "ownerfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <climits>
#include <cstring>

namespace {

constexpr qsizetype HeaderSize = 8;
// A stored length above this is taken for damage, not for data to allocate.
constexpr qint64 MaxPlainSize = qint64(1) << 30;
// Deflate cannot expand a byte of stream to more than about 1032 bytes; a stored
// length beyond that is damage, found before any memory is set aside for it.
constexpr qint64 MaxExpansion = 1032;

// Expands the whole zlib stream in packed (from HeaderSize on): the first
// plainSize bytes go to *out, the rest is expanded only to check the stream.
// False when the stream is damaged or incomplete, or expands to fewer bytes.
bool Inflate(const QByteArray &packed, qint64 plainSize, QByteArray *out)
{
    QByteArray plain(plainSize, Qt::Uninitialized);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return false;

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData() + HeaderSize));
    stream.avail_in = static_cast<uInt>(packed.size() - HeaderSize);
    stream.next_out = reinterpret_cast<Bytef *>(plain.data());
    stream.avail_out = static_cast<uInt>(plainSize);

    char surplus[16384]; // bytes beyond the stored length: expanded, then dropped
    int result = Z_OK;
    for (;;) {
        const bool fillingPlain = stream.total_out < static_cast<uLong>(plainSize);
        if (!fillingPlain) {
            stream.next_out = reinterpret_cast<Bytef *>(surplus);
            stream.avail_out = sizeof surplus;
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK)
            break; // damaged data, or the input ended before the stream did
    }
    const uLong produced = stream.total_out;
    inflateEnd(&stream);

    if (result != Z_STREAM_END || produced < static_cast<uLong>(plainSize))
        return false;
    *out = std::move(plain);
    return true;
}

} // namespace

bool DecompressStream(const QByteArray &packed, QByteArray *plain)
{
    if (packed.size() < HeaderSize)
        return false;
    const qint64 plainSize = qFromLittleEndian<qint64>(packed.constData());
    const qint64 streamSize = packed.size() - HeaderSize;
    if (plainSize < 0 || plainSize > MaxPlainSize || streamSize > qint64(UINT_MAX)
        || plainSize > streamSize * MaxExpansion)
        return false;
    return Inflate(packed, plainSize, plain);
}

QByteArray CompressStream(const QByteArray &plain, int level)
{
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        level = Z_DEFAULT_COMPRESSION;
    uLongf bound = compressBound(static_cast<uLong>(plain.size()));
    QByteArray packed(HeaderSize + qsizetype(bound), Qt::Uninitialized);
    qToLittleEndian<qint64>(plain.size(), packed.data());
    const int result = compress2(reinterpret_cast<Bytef *>(packed.data() + HeaderSize), &bound,
                                 reinterpret_cast<const Bytef *>(plain.constData()),
                                 static_cast<uLong>(plain.size()), level);
    if (result != Z_OK)
        return QByteArray(); // out of memory: no packed form
    packed.truncate(HeaderSize + qsizetype(bound));
    return packed;
}

bool ReadPackedFile(const QString &path, QByteArray *plain)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    return DecompressStream(file.readAll(), plain);
}

bool WritePackedFile(const QString &path, const QByteArray &plain, int level, bool ownerOnly)
{
    if (path.isEmpty())
        return false;
    const QByteArray packed = CompressStream(plain, level);
    if (packed.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Secret contents go into a file that is owner-only from its creation.
    if (ownerOnly)
        return OwnerOnly::Replace(path, packed);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(packed) != packed.size())
        return false;
    return file.commit();
}
