#pragma once
// The sending side of a file transfer: one thread per transfer that passes
// over the chunks the receiver has not acknowledged until none is left or
// it is asked to stop. It reads the file in blocks of 820 chunks and works
// out their digests all at once, the next block read and digested on a pool
// thread while the current one goes out. Chunks take the direct TCP link to
// the receiver's file port where it answers (frames written in runs of some
// 64 KB, no more than a window ahead of the acknowledgements the main thread
// has taken); else they are handed to the main thread in runs for the
// transfer's peer link: through the server a window at a time, by UDP paced
// by the measured echo time. A pass ends once a full window has waited a
// pass gap for acknowledgements, and the next pass sends what is still
// missing. When resuming, the chunks the receiver holds wait for the verdict
// on its digest of them, worked out here beside the sending.
//
// The thread shares the chunk states with the main thread (TransferShared);
// everything else it hands to the main thread as queued calls of the engine.
#include "messenger/engine/chatrecords.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QTcpSocket;
class QThread;
class TFileTransfers;
struct TTransmitFile;

// The counter stamped into chunks and echoed by acknowledgements (nanoseconds).
qint64 TransferCounterNs();

// What the sending thread shares with the main thread.
struct TransferShared {
    QMutex mutex;
    QByteArray states;            // ChunkStates: '0' missing, '1' arrived
    std::atomic<bool> stop{false};
    std::atomic<qint64> paceNs{0};
    std::atomic<bool> relayOnly{false}; // the direct TCP link is given up
    std::atomic<bool> linkRelayed{true}; // the peer link sends through the server
    std::atomic<qint64> missing{0};      // chunks in state '0'
    QByteArray remoteDigest;             // the receiver's digest of the data it holds (resume)
};

// The sending thread of one transfer, started once the receiver has
// accepted; it is deleted once its thread has ended.
class TSendFile : public QObject {
    Q_OBJECT
public:
    TSendFile(TFileTransfers &engine, const TTransmitFile &t);
    ~TSendFile() override;
    void start();
    void requestStop();
    // Blocks until the thread has ended.
    void wait();

private:
    void run();
    bool openDirectLink();
    void sendByPeerLink(const QByteArray &frame);
    // Hands the chunks kept by sendByPeerLink to the main thread.
    void flushPeerBatch();
    static constexpr int PeerBatchChunks = 32;
    QList<QByteArray> m_peerBatch;
    // Acknowledgements that came back by the direct link, handed to the main thread.
    void readDirectAcks(int waitMs);
    QByteArray m_ackBuffer;
    // Frames for the direct link, written in one go; false when the link is gone.
    bool writeOut();
    void dropLink();
    QByteArray m_out;
    qint64 m_outChunks = 0;
    QPointer<TFileTransfers> m_engine;
    std::shared_ptr<TransferShared> m_shared;
    QString m_path, m_transferId;
    qint64 m_size;
    qint32 m_receiver;
    PeerEndpoint m_direct;
    quint16 m_directPort;
    int m_passGapMs;
    int m_relayWindow;
    int m_directWindow;
    QByteArray m_resumeStates;
    int m_verdictWaitMs;
    std::unique_ptr<QTcpSocket> m_link;
    QThread *m_thread = nullptr;
};
