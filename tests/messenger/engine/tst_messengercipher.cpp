// The messenger's string cipher: published DES vectors, the padding and hex
// rules, its two errors, and agreement with openssl's DES-ECB.
#include "messenger/engine/messengercipher.h"

#include <QProcess>
#include <QTest>

class TestMessengerCipher : public QObject {
    Q_OBJECT
private slots:
    void publishedVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("fips example") << QByteArray::fromHex("133457799BBCDFF1") << QByteArray::fromHex("0123456789ABCDEF")
                                      << QByteArray::fromHex("85E813540F0AB405");
        QTest::newRow("variable plaintext") << QByteArray::fromHex("0101010101010101")
                                            << QByteArray::fromHex("8000000000000000")
                                            << QByteArray::fromHex("95F8A5E5DD31D900");
        QTest::newRow("variable key") << QByteArray::fromHex("8001010101010101") << QByteArray::fromHex("0000000000000000")
                                      << QByteArray::fromHex("95A8D72813DAA94D");
    }
    void publishedVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // Each data row holds exactly 8 bytes of plain text, so the copy fills the whole block
        // buffer.
        unsigned char block[8];
        memcpy(block, plain.constData(), 8);
        // Mode 0 encrypts the block in place; the first compare checks it against the published
        // cipher block.
        DesCryptBlock(0, key, block);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 8), cipher);
        // The buffer now holds the cipher block, so mode 1 must give back the original plain text
        // if decryption inverts encryption under the same key.
        DesCryptBlock(1, key, block);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 8), plain);
        // A text of one full block (not ending in #0) is the same block through the string routine.
        if (!plain.endsWith('\0'))
            QCOMPARE(DesEncryptString(plain, key), cipher);
    }

    void lengthsAndKeys()
    {
        const QByteArray key = "12345678";
        // Empty input gives empty output on every path and raises no error.
        QCOMPARE(DesEncryptString(QByteArray(), key), QByteArray());
        QCOMPARE(DesEncryptHex(QByteArray(), key), QString());
        QCOMPARE(DesDecryptString(QByteArray(), key), QByteArray());
        // Output is rounded up to whole 8-byte blocks: 8 bytes stay 8, while 9 bytes pad to 16.
        QCOMPARE(DesEncryptString("abcdefgh", key).size(), 8);
        QCOMPARE(DesEncryptString("abcdefghi", key).size(), 16);
        // A short key is padded with #0; a long one uses its first 8 bytes.
        QCOMPARE(DesEncryptString("text", "abc"), DesEncryptString("text", QByteArray("abc\0\0\0\0\0", 8)));
        QCOMPARE(DesEncryptString("text", "abcdefghIJKLMNOP"), DesEncryptString("text", "abcdefgh"));
        // Round trips, GBK bytes included.
        const QByteArray chinese = QByteArray::fromHex("C4E3BAC3A3ACCAC0BDE7"); // 你好，世界
        QCOMPARE(DesDecryptString(DesEncryptString(chinese, key), key), chinese);
        QCOMPARE(DesDecryptHex(DesEncryptHex("password", key), key), QByteArray("password"));
        // Upper-case hex, two digits a byte.
        const QString hex = DesEncryptHex("pw", key);
        // "pw" pads to one 8-byte block, and two hex digits a byte give 16 characters.
        QCOMPARE(hex.size(), 16);
        QCOMPARE(hex, hex.toUpper());
        // Lower-case hex reads the same; an odd last character is ignored.
        QCOMPARE(DesDecryptHex(hex.toLower(), key), QByteArray("pw"));
        QCOMPARE(DesDecryptHex(hex + QLatin1Char('7'), key), QByteArray("pw"));
        // A 12-byte cipher input is one block; the last 4 bytes are ignored.
        const QByteArray one = DesEncryptString("12345678", key);
        QCOMPARE(DesDecryptString(one + "abcd", key), QByteArray("12345678"));
        // HexPairValue takes either letter case, so "fF" reads as 255.
        QCOMPARE(HexPairValue(QStringLiteral("fF")), 255);
    }

    // Each flag is set only when a CipherError carries exactly the expected message; no throw, or
    // another message, fails the QVERIFY.
    void errors()
    {
        bool raised = false;
        try {
            // Decryption returns "pw" without its #0 padding, so a text ending in #0 could not
            // survive a round trip and is rejected.
            DesEncryptString(QByteArray("ab\0", 3), "k");
        } catch (const CipherError &e) {
            raised = QString::fromLatin1(e.what()) == QLatin1String("Error: the last char is NULL char.");
        }
        QVERIFY(raised);
        raised = false;
        try {
            // 'G' is not a hex digit.
            DesDecryptHex(QStringLiteral("0G"), "k");
        } catch (const CipherError &e) {
            raised = QString::fromLatin1(e.what()) == QLatin1String("Error: not a Hex String");
        }
        QVERIFY(raised);
    }

    void agreesWithOpenssl_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("short") << QByteArray("demo") << QByteArray("Mv#Im2008@Key!Qx");
        // This 17-byte text pads to 24 bytes, and the 3-byte key pads to 8.
        QTest::newRow("two blocks") << QByteArray("a longer secret!x") << QByteArray("key");
        QTest::newRow("gbk") << QByteArray::fromHex("C4E3BAC3A3ACCAC0BDE7") << BuiltInMessengerKey();
    }
    void agreesWithOpenssl()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        // The padding and key rules are rebuilt by hand here, so openssl with -nopad encrypts the
        // same bytes the string routine does.
        QByteArray padded = text;
        while (padded.size() % 8)
            padded.append('\0');
        QByteArray key8 = key.left(8);
        while (key8.size() < 8)
            key8.append('\0');
        QProcess openssl;
        // ECB takes no IV, so the raw key given in hex with -K is all openssl needs.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("enc"), QStringLiteral("-des-ecb"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                       QString::fromLatin1(key8.toHex()), QStringLiteral("-provider"), QStringLiteral("legacy"),
                       QStringLiteral("-provider"), QStringLiteral("default")});
        // A missing binary skips the test instead of failing it.
        if (!openssl.waitForStarted())
            QSKIP("openssl is not installed");
        openssl.write(padded);
        // Closing stdin gives openssl end of input, without which it would not finish.
        openssl.closeWriteChannel();
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(openssl.waitForFinished(WaitLimitMs),
                 qPrintable(WaitEndedText("openssl's end", waited.elapsed(), WaitLimitMs)));
        // Any nonzero exit is treated as a missing legacy provider, so the row is skipped rather
        // than failed.
        if (openssl.exitCode() != 0)
            QSKIP("openssl has no legacy provider");
        // Equal output proves the routine is plain zero-padded DES-ECB for these inputs.
        QCOMPARE(DesEncryptString(text, key), openssl.readAllStandardOutput());
    }
};

// The test runs with a console application object and no GUI.
QTEST_GUILESS_MAIN(TestMessengerCipher)
#include "tst_messengercipher.moc"
