/*
 * Serves the internet phone window without any widgets. It reads the gateway's GET2SIP reply into
 * a SipAccount, reversing a shift over a 62-character alphabet taken from the settings or built
 * in. It checks a dialled number and keeps the last ten numbers in the [boot] section of boot.ini.
 * PhoneCallMeter must get start() at each new call, then one tick() per second.
 */
#include "send/phonecall.h"

#include "appfiles.h"
#include "data/settings.h"

#include <QSet>

namespace {

QString BootIni()
{
    return AppFile(QStringLiteral("boot.ini"));
}

const QString BootSection = QStringLiteral("boot");

} // namespace

QString SipAlphabet()
{
    static const QString builtIn = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString stored = GetParam(QStringLiteral("SipAlphabet"), QStringLiteral("phone"));
    // A stored order is used only when it has exactly 62 characters and none repeats; otherwise
    // the built-in order applies.
    if (stored.size() == 62 && QSet<QChar>(stored.begin(), stored.end()).size() == 62)
        return stored;
    return builtIn;
}

QString PhoneKeepAliveKey()
{
    const QString stored = GetParam(QStringLiteral("PhoneKeepAliveKey"), QStringLiteral("phone"));
    return stored.isEmpty() ? QStringLiteral("580247") : stored;
}

QString UnscrambleSipValue(const QString &value, int shift, const QString &alphabet)
{
    const int n = int(alphabet.size());
    // An empty alphabet returns the value unchanged, so the modulo below never divides by zero.
    if (n == 0)
        return value;
    QString out = value;
    for (QChar &c : out) {
        const int p = int(alphabet.indexOf(c)) + 1;
        if (p <= 0)
            continue;
        // The C++ remainder keeps the sign of p - shift, so q lies between -(n-1) and n-1 and one
        // wrap is enough. For example, with n = 62, p = 2 and shift 3, q = -1 wraps to 61 and the
        // character becomes alphabet.at(60).
        int q = (p - shift) % n;
        if (q <= 0)
            q += n;
        c = alphabet.at(q - 1);
    }
    return out;
}

bool UnscrambleSipAccount(const QString &reply, const QString &alphabet, SipAccount *out)
{
    static const QString prefix = QStringLiteral("#GET2SIP#SUC#");
    const QStringList fields = reply.split(QLatin1Char('|'));
    if (fields.size() < 5 || !fields.at(0).startsWith(prefix))
        return false;
    const QString last = fields.at(4);
    // The last field carries the shift followed by "<EOF>", so only the text before '<' is read as
    // the number.
    const qsizetype lt = last.indexOf(QLatin1Char('<'));
    bool ok = false;
    const int shift = (lt < 0 ? last : last.left(lt)).toInt(&ok);
    // A negative shift is refused, and nothing has been written to out before this return.
    if (!ok || shift < 0)
        return false;
    out->server = fields.at(0).mid(prefix.size(), 50);
    out->user = UnscrambleSipValue(fields.at(1), shift, alphabet);
    out->value = UnscrambleSipValue(fields.at(2), shift, alphabet);
    out->password = UnscrambleSipValue(fields.at(3), shift, alphabet);
    return true;
}

DialNumberCheck CheckDialNumber(QString &text)
{
    // Length is checked on the untrimmed text, so surrounding spaces count towards the 3 to 12
    // limit.
    if (text.size() > 12 || text.size() < 3)
        return DialNumberCheck::BadLength;
    QString number = text.trimmed();
    if (number.startsWith(QLatin1String("00")))
        return DialNumberCheck::DoubleZero;
    if (number.isEmpty())
        return DialNumberCheck::Empty;
    // Only what a phone keypad has reaches the library, the record and boot.ini.
    for (const QChar c : number)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('*') && c != QLatin1Char('#'))
            return DialNumberCheck::BadCharacter;
    // For example, "1234" becomes "01234", while "01234" stays as it is.
    if (!number.startsWith(QLatin1Char('0')))
        number.prepend(QLatin1Char('0'));
    text = number;
    return DialNumberCheck::Ok;
}

QString DialFormatHint()
{
    return QStringLiteral("固话:01088888888 手机:013888888888 格式");
}

QStringList ReadDialHistory()
{
    QStringList list;
    for (int i = 0; i < 10; ++i) {
        const QString value = ReadIniValue(QStringLiteral("phone%1").arg(i), BootSection, BootIni());
        if (!value.isEmpty())
            list << value;
    }
    return list;
}

QStringList AddToDialHistory(const QString &number)
{
    const QString trimmed = number.trimmed();
    QStringList list = ReadDialHistory();
    list.removeAll(trimmed);
    list.prepend(trimmed);
    while (list.size() > 10)
        list.removeLast();
    // All ten keys are rewritten, and slots past the list's end are set empty, which clears the
    // older entries.
    for (int i = 0; i < 10; ++i)
        WriteIniValue(QStringLiteral("phone%1").arg(i), BootSection, i < list.size() ? list.at(i) : QString(),
                      BootIni());
    return list;
}

void WriteLastDialled(const QString &number)
{
    WriteIniValue(QStringLiteral("phone"), BootSection, number, BootIni());
}

void PhoneCallMeter::start()
{
    m_seconds = 0;
    m_firstChargePending = true;
}

PhoneCallMeter::Tick PhoneCallMeter::tick()
{
    Tick t;
    t.seconds = ++m_seconds;
    t.clock = ClockText(m_seconds);
    t.keepAlive = m_seconds % 300 == 0;
    // The comparison is on text; since tick increments first, this is true only at second 1.
    t.first = t.clock <= QLatin1String("00:00:01");
    if (m_firstChargePending) {
        t.charge = true;
        m_firstChargePending = false;
    } else {
        // After the first tick, charging happens at seconds 60, 120 and so on.
        t.charge = m_seconds % 60 == 0;
    }
    return t;
}

QString PhoneCallMeter::ClockText(int seconds)
{
    // For example, 3725 seconds gives "01:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
