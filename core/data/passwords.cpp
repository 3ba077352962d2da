/*
 * Makes and checks stored password strings "pbkdf2$iterations$salt hex$hash hex", with
 * PBKDF2-HMAC-SHA256, a 16-byte random salt and a 32-byte key. CheckPassword also accepts empty
 * and plain stored values.
 */
#include "data/passwords.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {
constexpr int Iterations = 20000;
constexpr int HashLength = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, HashLength);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Sizes differ returns at once; otherwise every byte is visited and the XORs are ORed
    // together.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

QString HashPassword(const QString &password)
{
    // An empty password is stored as an empty string, which matches only an empty typed password.
    if (password.isEmpty())
        return QString();
    QByteArray salt(16, Qt::Uninitialized);
    // Four 32-bit words fill the 16 salt bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    return QStringLiteral("pbkdf2$%1$%2$%3")
        .arg(Iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt, Iterations).toHex()));
}

bool IsHashedPassword(const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A non-numeric iteration count turns into 0, so the value counts as plain.
    return parts.size() == 4 && parts[0] == QLatin1String("pbkdf2") && parts[1].toInt() > 0;
}

bool CheckPassword(const QString &stored, const QString &typed)
{
    if (stored.isEmpty())
        return typed.isEmpty();
    if (!IsHashedPassword(stored))
        return stored == typed;
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    // The stored iteration count is used, so hashes made with another count still check.
    return sameBytes(derive(typed, salt, parts[1].toInt()), expected);
}
