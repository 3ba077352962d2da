#pragma once
// One accepted TCP connection, read and written on its descriptor: what is
// read goes straight from the system's buffers into the caller's, with no
// buffer of the connection's own between (what the caller does not read
// stays with the system and holds the sender back). What the system does not
// take at once of a write waits here until it does.
#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class DirectConnection : public QObject {
    Q_OBJECT
public:
    // Takes the connected descriptor (closed with the connection).
    explicit DirectConnection(int descriptor, QObject *parent = nullptr);
    ~DirectConnection() override;

    // The other end's IPv4 address, dotted (empty where it has none).
    QString peerAddress() const { return m_peer; }
    bool isOpen() const { return m_fd >= 0; }
    // Bytes the system holds for reading.
    qint64 bytesAvailable() const;
    // Up to max bytes into into; 0 when none are there, -1 once the
    // connection has ended (disconnected follows).
    qint64 read(char *into, qint64 max);
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const { return m_out.size(); }
    // Ends the connection at once; disconnected is not sent.
    void abort();

signals:
    // Something can be read. Sent again only once the caller has read.
    void readyRead();
    // Queued bytes have gone out.
    void bytesWritten();
    // The other end closed it, or it failed.
    void disconnected();

private:
    void onReadable();
    void onWritable();
    void fail();
    int m_fd = -1;
    QString m_peer;
    QByteArray m_out;
    QSocketNotifier *m_reading = nullptr;
    QSocketNotifier *m_writing = nullptr;
    bool m_failing = false;
};
