#pragma once
// GBK, the code page of the suite's text files and of the gateway's wire texts.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

QByteArray ToGbk(const QString &text);
QString FromGbk(QByteArrayView bytes);
// True for a byte that starts a two-byte GBK character (0x81..0xFE).
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// The text of a file from outside (an imported list): UTF-8 when it starts
// with the UTF-8 byte-order mark or is valid UTF-8 throughout, UTF-16 after
// its byte-order mark, GBK otherwise. The byte-order mark is dropped.
QString DecodeTextFile(const QByteArray &bytes);

// A GBK text file read a line at a time, a piece of the file at a time, so
// that a file of any length takes no more memory than one piece. Lines end
// with "\n" or "\r\n" (a GBK trail byte is never either); the last line
// needs no end.
class GbkFileLines {
public:
    explicit GbkFileLines(const QString &path);
    // The lines of a device, opened for reading here when it is not open yet.
    explicit GbkFileLines(std::unique_ptr<QIODevice> device);
    // False when the file could not be opened.
    bool isOpen() const { return m_device && m_device->isOpen(); }
    // The next line into *line; false after the last one, and from a read
    // error on (see failed()).
    bool next(QString *line);
    // True when the file could not be opened or a read failed: the lines
    // next() gave are then only a part of the file.
    bool failed() const { return m_failed; }

private:
    std::unique_ptr<QIODevice> m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};
