// The packed file: an 8-byte little-endian length and one zlib stream.
#include "data/packedfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {

// Builds the 8-byte header lowest byte first. For 0x010203 that gives 03 02 01 00 00 00 00 00. The
// value is cast to quint64 before shifting, so -1 gives eight 0xff bytes.
QByteArray LittleEndian64(qint64 value)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes += char((quint64(value) >> (8 * i)) & 0xff);
    return bytes;
}

// What another program writes: the header by hand and zlib's compress2().
QByteArray PackWithZlib(const QByteArray &plain, qint64 storedLength, int level)
{
    // compressBound gives the worst-case output size, so compress2 always has room. compress2 then
    // overwrites size with the real stream length, which the truncate below uses.
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray stream(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(stream.data()), &size,
                  reinterpret_cast<const Bytef *>(plain.constData()), uLong(plain.size()), level)
        != Z_OK)
        return QByteArray();
    stream.truncate(qsizetype(size));
    // storedLength is taken from the caller, not from plain, so a row can build a header that
    // disagrees with its stream.
    return LittleEndian64(storedLength) + stream;
}

// The fixed seed makes the bytes identical on every run, so a failing row reproduces. Random bytes
// hardly compress, which exercises the incompressible case.
QByteArray RandomBytes(qsizetype size)
{
    QRandomGenerator generator(20240517);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

} // namespace

class TestPackedFile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void layout();
    void readsForeignStreams_data();
    void readsForeignStreams();
    void rejectsDamage_data();
    void rejectsDamage();
    void files();
};

void TestPackedFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("level");

    // Covers empty input, a short text, 1 MiB of incompressible and of highly repetitive data, and
    // level 0, where zlib stores the data without compressing it.
    QTest::newRow("empty") << QByteArray() << PackDefaultLevel;
    QTest::newRow("small") << QByteArray("[regedit]\r\nregeditKEY=123\r\n") << PackDefaultLevel;
    QTest::newRow("1 MB random") << RandomBytes(1 << 20) << PackDefaultLevel;
    QTest::newRow("1 MB repeated, level 9") << QByteArray(1 << 20, 'a') << 9;
    QTest::newRow("stored, level 0") << RandomBytes(5000) << 0;
}

void TestPackedFile::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, level);
    const QByteArray packed = CompressStream(plain, level);
    // Whatever the level, the first 8 bytes must hold the plain length.
    QCOMPARE(packed.left(8), LittleEndian64(plain.size()));
    // back starts non-empty, so the size check below shows that DecompressStream replaces the
    // output rather than appending to it.
    QByteArray back("not touched");
    QVERIFY(DecompressStream(packed, &back));
    QCOMPARE(back.size(), plain.size());
    QVERIFY(back == plain);
}

void TestPackedFile::layout()
{
    // 0 bytes: a zero length and an empty zlib stream at the default level.
    QCOMPARE(CompressStream(QByteArray()).toHex(), QByteArray("0000000000000000" "789c030000000001"));
    // The length is little-endian; the stream has the default level's header.
    const QByteArray packed = CompressStream(QByteArray(0x010203, 'x'));
    // 0x010203 is 66051 bytes of 'x', so the header reads 03 02 01 followed by five zero bytes.
    QCOMPARE(packed.left(10).toHex(), QByteArray("0302010000000000" "789c"));
    // mid(8, 2) skips the length to the two zlib header bytes; level 9 must give a different
    // header from the default level's.
    QCOMPARE(CompressStream("abc", 9).mid(8, 2).toHex(), QByteArray("78da"));
}

void TestPackedFile::readsForeignStreams_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray text("[regedit]\r\nregeditKEY=10086\r\nregeditPWD=secret\r\n");
    // These streams come from zlib directly, not from CompressStream, so the reader is checked
    // against any conforming stream.
    QTest::newRow("zlib default level") << PackWithZlib(text, text.size(), Z_DEFAULT_COMPRESSION) << text;
    QTest::newRow("zlib level 1") << PackWithZlib(text, text.size(), 1) << text;
    // More data than the stored length: cut to the stored length.
    QTest::newRow("stored length shorter") << PackWithZlib(text, 9, Z_DEFAULT_COMPRESSION) << QByteArray("[regedit]");
    // Bytes after the end of the zlib stream are ignored rather than rejected.
    QTest::newRow("bytes after the stream") << PackWithZlib(text, text.size(), 9) + "junk" << text;
}

void TestPackedFile::readsForeignStreams()
{
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, expected);
    QByteArray plain;
    QVERIFY(DecompressStream(packed, &plain));
    QCOMPARE(plain, expected);
}

void TestPackedFile::rejectsDamage_data()
{
    QTest::addColumn<QByteArray>("packed");

    const QByteArray text = RandomBytes(4000);
    const QByteArray good = CompressStream(text);
    QByteArray flipped = good;
    // Flips bits of one byte in the middle of the stream by XOR with 0x55. The next edit toggles
    // the lowest bit of the last byte, which lies in zlib's trailing Adler-32 checksum.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    QByteArray badChecksum = good;
    badChecksum[good.size() - 1] = char(badChecksum[good.size() - 1] ^ 1);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated header") << good.left(7);
    QTest::newRow("header only") << good.left(8);
    // The stream holds one byte fewer than the header claims, and a short result must be refused,
    // not padded.
    QTest::newRow("stored length larger than data") << PackWithZlib(text, text.size() + 1, Z_DEFAULT_COMPRESSION);
    QTest::newRow("negative length") << LittleEndian64(-1) + good.mid(8);
    // 1 << 40 is 1 TiB; the header alone must not be trusted enough to attempt that allocation.
    QTest::newRow("absurd length") << LittleEndian64(qint64(1) << 40) + good.mid(8);
    QTest::newRow("damaged stream") << flipped;
    QTest::newRow("damaged checksum") << badChecksum;
    // Removing the last 100 bytes cuts into the stream itself, since 4000 random bytes compress to
    // well over 100.
    QTest::newRow("truncated stream") << good.left(good.size() - 100);
    QTest::newRow("not zlib") << LittleEndian64(5) + QByteArray("hello");
}

void TestPackedFile::rejectsDamage()
{
    QFETCH(QByteArray, packed);
    QByteArray plain("untouched");
    // On every failure the output must be left exactly as it was, so a caller keeps its previous
    // contents.
    QVERIFY(!DecompressStream(packed, &plain));
    QCOMPARE(plain, QByteArray("untouched"));
}

void TestPackedFile::files()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The subdirectory "sub" does not exist yet, so the successful write below shows that
    // WritePackedFile creates it.
    const QString path = dir.filePath("sub/regedit.ini");
    const QByteArray text("[regedit]\r\nregeditPWD=1\r\n");

    QByteArray plain("untouched");
    // Both a missing file and an empty path fail, and neither touches plain.
    QVERIFY(!ReadPackedFile(path, &plain));
    QVERIFY(!ReadPackedFile(QString(), &plain));
    QCOMPARE(plain, QByteArray("untouched"));

    QVERIFY(WritePackedFile(path, text));
    // A second write replaces the first. The bytes on disk must equal CompressStream of the new
    // text at its default level.
    QVERIFY(WritePackedFile(path, text + "regeditKEY=2\r\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), CompressStream(text + "regeditKEY=2\r\n"));
    QVERIFY(ReadPackedFile(path, &plain));
    QCOMPARE(plain, text + "regeditKEY=2\r\n");
    // Replaced in one step: no temporary file is left beside it.
    QCOMPARE(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"regedit.ini"});
}

QTEST_MAIN(TestPackedFile)
#include "tst_packedfile.moc"
