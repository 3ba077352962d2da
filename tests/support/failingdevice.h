#pragma once
// A file that breaks off: its reads give the bytes up to a given offset, then
// fail (-1) as a read from a failing disk or a lost network share does.
#include <QBuffer>

#include <algorithm>
#include <memory>

class FailingReadDevice : public QBuffer {
public:
    // Reads fail from offset failAt on; with failAt past the end of bytes the
    // device ends as a file does.
    FailingReadDevice(const QByteArray &bytes, qint64 failAt) : m_bytes(bytes), m_failAt(failAt)
    {
        setBuffer(&m_bytes);
    }
    static std::unique_ptr<QIODevice> make(const QByteArray &bytes, qint64 failAt)
    {
        return std::make_unique<FailingReadDevice>(bytes, failAt);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (pos() >= m_failAt)
            return -1;
        return QBuffer::readData(data, std::min(maxSize, m_failAt - pos()));
    }

private:
    QByteArray m_bytes;
    qint64 m_failAt;
};
