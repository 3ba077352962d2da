#pragma once
// GBK, the code page of the suite's text files and of the gateway's wire texts.
#include <QByteArray>
#include <QString>

QByteArray ToGbk(const QString &text);
QString FromGbk(const QByteArray &bytes);
// True for a byte that starts a two-byte GBK character (0x81..0xFE).
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
