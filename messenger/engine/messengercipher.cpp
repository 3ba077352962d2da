/*
 * Enciphers and deciphers byte strings with single DES in ECB mode through nettle. Plain text is
 * padded with #0 bytes to whole 8-byte blocks, and trailing #0 bytes are stripped after
 * deciphering. The hex routines wrap the same cipher in upper-case hex text. Every routine gets
 * its key schedule from makeSchedule, which keeps, per thread, the schedule of the last key used
 * and rebuilds it only when the 8 key bytes change.
 */
#include "messenger/engine/messengercipher.h"

#include "appfiles.h"
#include "gbk.h"
#include "inifile.h"

#include <nettle/des.h>

#include <cstring>

namespace {

// The 8 key bytes: the first 8, #0 after a shorter key. Parity is neither
// checked nor adjusted (nettle's des_set_key only reports weak keys, which
// still give the standard schedule).
void makeSchedule(const QByteArray &key, des_ctx *ctx)
{
    // Zero-filled first, so a key of 5 bytes leaves bytes 5 to 7 at #0.
    uint8_t bytes[DES_KEY_SIZE] = {};
    std::memcpy(bytes, key.constData(), size_t(std::min<qsizetype>(key.size(), DES_KEY_SIZE)));
    // Every message uses the same key: its schedule is made once per thread.
    thread_local uint8_t lastKey[DES_KEY_SIZE];
    thread_local des_ctx lastSchedule;
    thread_local bool scheduled = false;
    // The cache is compared on the 8 bytes actually used, so keys that agree in their first 8
    // bytes share one schedule.
    if (!scheduled || std::memcmp(bytes, lastKey, DES_KEY_SIZE) != 0) {
        des_set_key(&lastSchedule, bytes);
        std::memcpy(lastKey, bytes, DES_KEY_SIZE);
        scheduled = true;
    }
    *ctx = lastSchedule;
}

} // namespace

void DesCryptBlock(int mode, const QByteArray &key, unsigned char block[8])
{
    des_ctx ctx;
    makeSchedule(key, &ctx);
    if (mode == 0)
        des_encrypt(&ctx, DES_BLOCK_SIZE, block, block);
    else
        des_decrypt(&ctx, DES_BLOCK_SIZE, block, block);
}

QByteArray DesEncryptString(const QByteArray &text, const QByteArray &key)
{
    // Deciphering strips every trailing #0, so such a text would not come back whole; an empty
    // text passes and gives an empty cipher.
    if (!text.isEmpty() && text.endsWith('\0'))
        throw CipherError("Error: the last char is NULL char.");
    QByteArray data = text;
    // A 13-byte text leaves a rest of 5, so 3 #0 bytes are added to reach 16.
    const qsizetype rest = data.size() % DES_BLOCK_SIZE;
    if (rest != 0)
        data.append(QByteArray(DES_BLOCK_SIZE - rest, '\0'));
    des_ctx ctx;
    makeSchedule(key, &ctx);
    QByteArray out(data.size(), '\0');
    des_encrypt(&ctx, size_t(data.size()), reinterpret_cast<uint8_t *>(out.data()),
                reinterpret_cast<const uint8_t *>(data.constData()));
    return out;
}

QByteArray DesDecryptString(const QByteArray &cipher, const QByteArray &key)
{
    // A 21-byte cipher has its first 16 bytes deciphered; the last 5 are dropped.
    const qsizetype whole = cipher.size() - cipher.size() % DES_BLOCK_SIZE;
    des_ctx ctx;
    makeSchedule(key, &ctx);
    QByteArray out(whole, '\0');
    des_decrypt(&ctx, size_t(whole), reinterpret_cast<uint8_t *>(out.data()),
                reinterpret_cast<const uint8_t *>(cipher.constData()));
    qsizetype end = out.size();
    // This strips the padding and also any #0 bytes the text itself ended with.
    while (end > 0 && out.at(end - 1) == '\0')
        --end;
    out.truncate(end);
    return out;
}

QString DesEncryptHex(const QByteArray &text, const QByteArray &key)
{
    return QString::fromLatin1(DesEncryptString(text, key).toHex().toUpper());
}

// Each digit shifts the value one hex place to the left: "1f" gives 1*16 + 15 = 31, and an empty
// string gives 0.
int HexPairValue(const QString &text)
{
    int value = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else
            throw CipherError("Error: not a Hex String");
        value = value * 16 + digit;
    }
    return value;
}

QByteArray DesDecryptHex(const QString &hex, const QByteArray &key)
{
    QByteArray bytes;
    const qsizetype pairs = hex.size() / 2;
    bytes.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i)
        bytes.append(char(HexPairValue(hex.mid(i * 2, 2))));
    return DesDecryptString(bytes, key);
}

QByteArray BuiltInMessengerKey()
{
    return QByteArrayLiteral("Mv#Im2008@Key!Qx");
}

QByteArray MessengerKey()
{
    const QString setting =
        IniFile(AppFile(QStringLiteral("set.ini"))).ReadString(QStringLiteral("set"), QStringLiteral("CipherKey"));
    // An empty or absent setting falls back to the built-in key; otherwise the setting's GBK bytes
    // are the key, of which only the first 8 count.
    return setting.isEmpty() ? BuiltInMessengerKey() : ToGbk(setting);
}
