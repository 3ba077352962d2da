#pragma once
// The receiving end of the direct file link: a TCP server on the file port,
// listening while an accepted transfer may receive by it, and its
// connections (a few at a time, each only from an address the sender of an
// accepted transfer gave). What a connection brings is read straight into
// reused buffers and cut into batches of whole records. Two digest threads
// work out the digests of a batch's chunks and store those that match into
// their transfers' files (data, then marks) while the main thread reads
// on; once a batch is digested the main thread hands its records, in the
// order they came, to the transfers, which acknowledge the chunks by the
// connection they came by. Nothing more is read from a connection whose
// answers wait unread, or whose chunks wait for their digests, beyond a
// bound, until they go down.
//
// Everything runs on the main thread except the digesting and storing; the
// files the digest threads store into (the sinks) are shared under a lock.
#include "messenger/engine/directconnection.h"
#include "messenger/engine/transferrecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

class QTcpServer;
class QThreadPool;
class TFileTransfers;
struct TTransmitFile;

class DirectReceiver : public QObject {
public:
    explicit DirectReceiver(TFileTransfers &transfers);
    ~DirectReceiver() override;

    // Listens on port (on address, else on every address); true when it listens.
    bool open(const QString &address, quint16 port);
    bool isOpen() const { return m_server != nullptr; }
    quint16 port() const;
    // On the main loop's next turn the server closes with its connections
    // when no transfer needs them any more.
    void scheduleIdleCheck();
    // The digest threads store the chunks of the accepted transfer t (of
    // the user receiver) into its files from now on, or no longer.
    void addSink(const TTransmitFile &t, qint32 receiver);
    void removeSink(const TTransmitFile &t);
    // The address the records of socket come from; none once it is gone.
    const QString *originOf(DirectConnection *socket) const;
    // Waits for the digest threads' work (before the transfers go).
    void waitForDigests();

    // Connections at once; answers queued for one, beyond which nothing more
    // is taken from it until it reads them; bytes read at once.
    static constexpr int MaxConnections = 8;
    static constexpr qint64 MaxBacklog = 1 << 20;
    static constexpr qint64 ReadBuffer = 1 << 20;
    // A read and the start of a record before it.
    static constexpr qsizetype ReadRoom = ReadBuffer + 1 + FileChunkRecord::Size;

private:
    // Whole records read from a connection, in the order they came; the
    // digests of its chunks are worked out on the digest threads while the
    // main thread goes on reading and taking what came before.
    struct Batch {
        QByteArray bytes;
        QList<qsizetype> chunkAt; // where each chunk's record starts (behind its code)
        QByteArray digests;       // 16 bytes per chunk
        QByteArray stored;        // per chunk: 1 once its data is in its transfer's file
        std::atomic<bool> digested{false};
    };
    // Where the digest threads store the chunks of an accepted transfer: its
    // hidden file and its note's marks (descriptors of their own) and what a
    // chunk of it must be.
    struct Sink {
        int fd = -1, marksFd = -1;
        qint64 marksAt = 0, size = 0;
        qint32 receiver = 0;
        QString lan, pub; // the sender's addresses
        ~Sink();
    };
    struct Link {
        QByteArray buffer; // the start of a record not yet whole
        bool helloAnswered = false;
        QString origin; // the caller's address, dotted
        std::deque<std::shared_ptr<Batch>> batches;
        qint64 batchBytes = 0; // bytes in batches
        // The batch the whole records in buffer (up to scanned) make.
        std::shared_ptr<Batch> open;
        qsizetype scanned = 0;
    };
    // A batch goes to the digest threads once it holds so much, or once they
    // have nothing of its connection left.
    static constexpr qsizetype DigestBatchBytes = 512 << 10;
    // Bytes a connection may have waiting for their digests, beyond which
    // nothing more is read from it until they are taken.
    static constexpr qint64 MaxDigestBacklog = 8 << 20;

    void onConnection(int descriptor);
    void onReadable(DirectConnection *socket);
    void closeIfIdle();
    void drop(DirectConnection *socket);
    // Digests batch's chunks and stores those that are whole and match (a digest thread).
    void digestAndStore(Batch &batch, const QString &origin);
    void onDigested();
    // Takes the batches whose digests are in, in order; false when the connection is gone.
    bool takeBatches(DirectConnection *socket);
    // Hands the records of one batch to the transfers; false when the connection went meanwhile.
    bool takeBatch(DirectConnection *socket, const Batch &batch);
    // A buffer to read into, with the room an earlier one left.
    QByteArray spareBuffer();

    TFileTransfers &m_transfers;
    QTcpServer *m_server = nullptr;
    QHash<DirectConnection *, Link> m_links;
    bool m_idleCheckScheduled = false;
    QMutex m_sinkMutex;
    QHash<QString, std::shared_ptr<Sink>> m_sinks; // by upper-cased transfer id
    QList<QByteArray> m_spareBuffers;
    std::atomic<bool> m_digestNotice{false};
    // Works out the digests of the connections' chunks (ended before the transfers).
    std::unique_ptr<QThreadPool> m_digestPool;
};
