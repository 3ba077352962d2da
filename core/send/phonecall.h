#pragma once
// What the internet phone window needs that has no window: the phone account
// the gateway hands out (GET2SIP, scrambled), the checks of a dialled number,
// the dial history in boot.ini, and the call meter that decides on each
// second of a call whether to charge and whether to keep the account alive.
#include <QString>
#include <QStringList>

// The phone account of a GET2SIP reply.
struct SipAccount {
    QString server;   // at most 50 characters
    QString user;
    QString value;    // unpacked like the user, not used
    QString password;
};

// The gateway's order of the 62 characters of the scrambled values: the
// setting "SipAlphabet" (memo "phone") when it holds 62 distinct characters,
// else the built-in order shared with the gateway.
QString SipAlphabet();
// The fixed six-digit field of SET2SIP: the setting "PhoneKeepAliveKey"
// (memo "phone"), built-in "580247".
QString PhoneKeepAliveKey();

// Each character found at position p (from 1) of alphabet becomes the one at
// p - shift (wrapping); others stay.
QString UnscrambleSipValue(const QString &value, int shift, const QString &alphabet);
// "#GET2SIP#SUC#" + server + "|" + user + "|" + value + "|" + password + "|" +
// shift + "<EOF>". False (and out untouched) for a reply with fewer than five
// fields, no success prefix, or no number in the last field.
bool UnscrambleSipAccount(const QString &reply, const QString &alphabet, SipAccount *out);

// The dialled number's checks. text is the number box's text; on Ok it
// becomes the number to dial ("0" put in front of a number that lacks it).
enum class DialNumberCheck { Ok, BadLength, DoubleZero, Empty, BadCharacter };
DialNumberCheck CheckDialNumber(QString &text);
// The format hint shown for a number that starts with "00".
QString DialFormatHint();

// boot.ini [boot]: phone0..phone9, newest first; empty keys skipped.
QStringList ReadDialHistory();
// Puts number first, drops its older copy, keeps ten; returns the new list.
QStringList AddToDialHistory(const QString &number);
// [boot] phone: the last number the library accepted.
void WriteLastDialled(const QString &number);

// The seconds of a connected call: each tick says what the second asks for.
class PhoneCallMeter {
public:
    struct Tick {
        int seconds = 0;
        QString clock;       // "hh:mm:ss"
        bool keepAlive = false; // every 300 s
        bool charge = false;    // the first tick, then every full minute
        bool first = false;     // the call start is now
    };
    void start();            // a new call: 0 seconds, the first charge pending
    Tick tick();
    int seconds() const { return m_seconds; }
    static QString ClockText(int seconds);

private:
    int m_seconds = 0;
    bool m_firstChargePending = true;
};
