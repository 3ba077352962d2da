#pragma once
// GBK, the code page of the suite's text files and of the gateway's wire texts.
#include <QByteArray>
#include <QString>

QByteArray ToGbk(const QString &text);
QString FromGbk(const QByteArray &bytes);
// True for a byte that starts a two-byte GBK character (0x81..0xFE).
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// The text of a file from outside (an imported list): UTF-8 when it starts
// with the UTF-8 byte-order mark or is valid UTF-8 throughout, UTF-16 after
// its byte-order mark, GBK otherwise. The byte-order mark is dropped.
QString DecodeTextFile(const QByteArray &bytes);
