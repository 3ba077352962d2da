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
// *readable (when given) is false when its bytes are not text in the
// encoding chosen (the text then holds U+FFFD where they could not be read,
// or in GBK, the character the code page gives the byte 0x80 or 0xFF
// standing alone), or hold a control character no text has (a NUL; tab,
// line and page breaks are text).
QString DecodeTextFile(const QByteArray &bytes, bool *readable = nullptr);
// A web page's text in the charset it declares: its Content-Type header's,
// else a <meta charset> or <meta http-equiv="Content-Type"> in the page; when
// it declares none (or one that is not known), as DecodeTextFile reads it:
// UTF-8 when it is valid UTF-8, else GBK. *readable (when given) is false
// when its bytes are not text in that charset, as DecodeTextFile tells it:
// the text is then no page to keep.
QString DecodeHtmlPage(const QByteArray &page, const QByteArray &contentType, bool *readable = nullptr);

// The text of a file from outside as DecodeTextFile reads it, handed out a
// piece at a time (about pieceBytes of the file each), so that a file of any
// length takes no more memory than a piece. Telling UTF-8 from GBK reads the
// file once up to its first byte that is not UTF-8 (all of it when it is
// UTF-8); a piece never ends inside a character.
class TextFilePieces {
public:
    explicit TextFilePieces(const QString &path, qsizetype pieceBytes = 1 << 20);
    // The text of a device that can seek, opened for reading here when it is not open yet.
    explicit TextFilePieces(std::unique_ptr<QIODevice> device, qsizetype pieceBytes = 1 << 20);
    ~TextFilePieces();
    TextFilePieces(const TextFilePieces &) = delete;
    TextFilePieces &operator=(const TextFilePieces &) = delete;

    bool isOpen() const { return m_device && m_device->isOpen(); }
    // The next piece into *text (never empty); false after the last one, and
    // from a read error on (see failed()).
    bool next(QString *text);
    // True when the file could not be opened or a read failed: the pieces
    // next() gave are then only a part of the text.
    bool failed() const { return m_failed; }
    QString errorString() const;

private:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Gbk };
    bool readMore();
    bool chooseEncoding();

    std::unique_ptr<QIODevice> m_device;
    qsizetype m_pieceBytes;
    Encoding m_encoding = Encoding::Gbk;
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
    QByteArray m_buffer;       // bytes read and not yet decoded
    bool m_atEnd = false;
    bool m_failed = false;
};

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
