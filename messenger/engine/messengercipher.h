#pragma once
// The messenger's string cipher: single DES in ECB mode over #0-padded byte
// strings, for the saved passwords (as upper-case hex text) and the chat
// texts (raw cipher bytes). Only the key's first 8 bytes take part; a shorter
// key is padded with #0. Every call builds its own key schedule, so the
// routines may run on any thread.
#include <QByteArray>
#include <QString>
#include <stdexcept>

// The two failures of the unit, with their fixed messages.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises "Error: the last char is NULL char." for a non-empty text ending in #0.
QByteArray DesEncryptString(const QByteArray &text, const QByteArray &key);
// Whole blocks only (a shorter tail is ignored); trailing #0 bytes removed.
QByteArray DesDecryptString(const QByteArray &cipher, const QByteArray &key);
QString DesEncryptHex(const QByteArray &text, const QByteArray &key);
// Raises "Error: not a Hex String" for a character outside the hex digits.
QByteArray DesDecryptHex(const QString &hex, const QByteArray &key);
// Value of a string of hex digits read from left to right.
int HexPairValue(const QString &text);
// One 8-byte block in place: mode 0 enciphers, 1 deciphers.
void DesCryptBlock(int mode, const QByteArray &key, unsigned char block[8]);

// The messenger's key: set.ini [set] CipherKey, else the installation's
// built-in value. Every copy of the messenger that is to read another's chat
// text or saved passwords carries the same value.
QByteArray MessengerKey();
QByteArray BuiltInMessengerKey();
