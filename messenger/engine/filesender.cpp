#include "messenger/engine/filesender.h"

#include "messenger/engine/filetransfer.h"
#include "messenger/engine/md5many.h"
#include "messenger/engine/session.h"
#include "messenger/engine/transfercache.h"

#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <unistd.h>

qint64 TransferCounterNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TSendFile::TSendFile(TFileTransfers &engine, const TTransmitFile &t)
    : QObject(&engine), m_engine(&engine), m_shared(t.shared), m_path(t.FilePath), m_transferId(t.TransferId),
      m_size(t.FileSize), m_receiver(t.ReceiverId), m_direct(t.ReceiverLan), m_directPort(engine.DirectPort),
      m_passGapMs(engine.PassGapMs), m_relayWindow(engine.RelayWindow), m_directWindow(engine.DirectWindow), m_resumeStates(t.ResumeStates), m_verdictWaitMs(engine.VerdictWaitMs)
{
}

TSendFile::~TSendFile()
{
    if (m_thread) {
        m_shared->stop = true;
        m_thread->wait();
        delete m_thread;
    }
}

void TSendFile::start()
{
    m_thread = QThread::create([this] { run(); });
    connect(m_thread, &QThread::finished, this, [this] {
        delete m_thread;
        m_thread = nullptr;
        deleteLater();
    });
    m_thread->start();
}

void TSendFile::requestStop()
{
    m_shared->stop = true;
}

void TSendFile::wait()
{
    if (m_thread)
        m_thread->wait();
}

bool TSendFile::openDirectLink()
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(m_direct.ip, m_directPort);
    if (!socket->waitForConnected(1000))
        return false;
    socket->write(QByteArray(1, char(TransferCode::Hello)));
    if (!socket->waitForBytesWritten(1000))
        return false;
    while (socket->bytesAvailable() < 82) {
        if (!socket->waitForReadyRead(1000))
            return false;
    }
    // The right user answers at that address, or the chunks take the peer link.
    if (PeerHelloId(socket->read(82)) != TransferIdReceiver(m_transferId))
        return false;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_link = std::move(socket);
    return true;
}

void TSendFile::sendByPeerLink(const QByteArray &frame)
{
    m_peerBatch.append(frame);
}

void TSendFile::flushPeerBatch()
{
    if (m_peerBatch.isEmpty())
        return;
    TFileTransfers *engine = m_engine.data();
    const QString id = m_transferId;
    // One hand-over for a run of chunks: the main thread wakes once for them.
    QMetaObject::invokeMethod(
        engine,
        [engine, id, frames = std::exchange(m_peerBatch, {})] {
            TServerLink::Batch batch(engine->chat.session.link);
            for (const QByteArray &frame : frames) {
                TTransmitFile *t = engine->FindTransfer(id);
                if (!t || !t->Link)
                    return;
                ++engine->chunksByPeerLink;
                t->Link->SendPacket(TransferCode::Chunk, frame.mid(1));
                t->shared->linkRelayed = t->Link->Relayed;
            }
        },
        Qt::QueuedConnection);
}

void TSendFile::readDirectAcks(int waitMs)
{
    if (!m_link)
        return;
    if (m_link->bytesAvailable() == 0 && !m_link->waitForReadyRead(waitMs))
        return;
    m_ackBuffer.append(m_link->readAll());
    // The records go to the main thread back to back, without their codes.
    QByteArray acks;
    qsizetype at = 0;
    while (at < m_ackBuffer.size()) {
        if (quint8(m_ackBuffer.at(at)) != TransferCode::Ack) {
            ++at;
            continue;
        }
        if (m_ackBuffer.size() - at < 1 + FileAckRecord::Size)
            break;
        acks.append(m_ackBuffer.constData() + at + 1, FileAckRecord::Size);
        at += 1 + FileAckRecord::Size;
    }
    m_ackBuffer.remove(0, at);
    if (acks.isEmpty())
        return;
    TFileTransfers *engine = m_engine.data();
    QMetaObject::invokeMethod(
        engine,
        [engine, acks] {
            for (qsizetype at = 0; at < acks.size(); at += FileAckRecord::Size)
                engine->ReceiveAck(acks.constData() + at);
        },
        Qt::QueuedConnection);
}

namespace {

// A full window waits for acknowledgements. Once none has come for a pass
// gap, what is on its way is taken as lost (a receiver that could not store
// it acknowledges nothing): the pass ends, and the next one sends again what
// was not acknowledged.
class AckWait {
public:
    AckWait(const TransferShared &shared, int gapMs) : m_shared(shared), m_gapMs(gapMs), m_seen(shared.missing)
    {
        m_quiet.start();
    }
    bool stalled()
    {
        if (const qint64 missing = m_shared.missing; missing != m_seen) {
            m_seen = missing;
            m_quiet.restart();
        }
        return m_quiet.elapsed() >= m_gapMs;
    }

private:
    const TransferShared &m_shared;
    const int m_gapMs;
    qint64 m_seen;
    QElapsedTimer m_quiet;
};

} // namespace

void TSendFile::dropLink()
{
    m_link.reset();
    m_out.resize(0);
    m_outChunks = 0;
}

bool TSendFile::writeOut()
{
    if (!m_link)
        return false;
    if (m_out.isEmpty())
        return true;
    if (m_link->write(m_out) != m_out.size()) {
        dropLink();
        return false;
    }
    m_engine->chunksByDirectLink += m_outChunks;
    m_out.resize(0);
    m_outChunks = 0;
    return true;
}

void TSendFile::run()
{
    using namespace std::chrono;
    TFileTransfers *engine = m_engine.data();
    const QString id = m_transferId;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMetaObject::invokeMethod(
            engine, [engine, id] {
                if (TTransmitFile *t = engine->FindTransfer(id))
                    engine->FailTransfer(t);
            },
            Qt::QueuedConnection);
        return;
    }
    const qint64 chunks = TransferChunkCount(m_size);
    // Resuming: the chunks the receiver holds wait for the verdict on them
    // (its digest against this file's, worked out beside the sending); the
    // rest go at once. Without the receiver's digest in time they are sent.
    QByteArray held = m_resumeStates.size() == chunks && m_resumeStates.contains('1') ? m_resumeStates : QByteArray();
    std::future<QByteArray> ownDigest;
    if (!held.isEmpty()) {
        ownDigest = std::async(std::launch::async, [path = m_path, held, size = m_size] {
            QFile own(path);
            return own.open(QIODevice::ReadOnly) ? HeldChunksDigest(own, held, size, 0) : QByteArray();
        });
    }
    QElapsedTimer verdictWait;
    const auto settleVerdict = [&](bool giveUp) {
        if (held.isEmpty())
            return;
        QByteArray remote;
        {
            QMutexLocker lock(&m_shared->mutex);
            remote = m_shared->remoteDigest;
        }
        if (!giveUp && (remote.isEmpty() || ownDigest.wait_for(seconds(0)) != std::future_status::ready))
            return;
        // Held data is continued only when it is this file's.
        const bool match = !remote.isEmpty() && ownDigest.get() == remote;
        if (match) {
            QMutexLocker lock(&m_shared->mutex);
            for (qint64 i = 0; i < chunks; ++i) {
                if (held.at(i) == '1')
                    m_shared->states[i] = '1';
            }
            m_shared->missing = m_shared->states.count('0');
        }
        held.clear();
        QMetaObject::invokeMethod(engine, [engine, id, match] { engine->sendVerdict(id, match); }, Qt::QueuedConnection);
    };
    if (m_directPort != 0 && m_direct.known() && !m_shared->relayOnly)
        openDirectLink();

    const ChunkFrameBuilder builder(m_receiver, m_transferId);
    // The file is read in large blocks of whole chunks; chunks are cut from
    // them, their digests worked out for the whole block at once. While one
    // block goes out, the next is read and digested beside it.
    struct Block {
        qint64 start = -1; // -1: not read
        QByteArray bytes, digests;
    };
    const qint64 blockSize = qint64(TransferChunkSize) * 820;
    const auto readBlock = [fd = file.handle(), size = m_size, blockSize](qint64 start) {
        Block b;
        b.bytes.resize(std::min(blockSize, size - start));
        for (qint64 got = 0; got < b.bytes.size();) {
            const ssize_t n = ::pread(fd, b.bytes.data() + got, size_t(b.bytes.size() - got), start + got);
            if (n <= 0)
                return Block();
            got += n;
        }
        const qint64 inBlock = TransferChunkCount(b.bytes.size());
        QVarLengthArray<QByteArrayView, 820> views(inBlock);
        for (qint64 k = 0; k < inBlock; ++k) {
            const qint64 at = k * TransferChunkSize;
            views[k] = QByteArrayView(b.bytes.constData() + at, std::min<qint64>(TransferChunkSize, b.bytes.size() - at));
        }
        b.digests.resize(16 * inBlock);
        Md5Many(views.constData(), inBlock, b.digests.data());
        b.start = start;
        return b;
    };
    std::future<Block> ahead;
    qint64 aheadStart = -1;
    // The block read ahead is done before the file closes.
    const auto waitAhead = qScopeGuard([&ahead] {
        if (ahead.valid())
            ahead.wait();
    });
    QByteArray block, digests;
    qint64 blockStart = -1;
    while (!m_shared->stop) {
        QByteArray states;
        {
            QMutexLocker lock(&m_shared->mutex);
            states = m_shared->states;
        }
        if (!states.contains('0') && chunks == 0) {
            QMetaObject::invokeMethod(
                engine, [engine, id] {
                    if (TTransmitFile *t = engine->FindTransfer(id); t && t->Started)
                        engine->CompleteTransfer(t);
                },
                Qt::QueuedConnection);
            return;
        }
        // Every chunk acknowledged: the receiver's completion ends the transfer.
        const qint64 missingAtStart = states.count('0');
        qint64 sentByPeerLink = 0, sentByLink = 0, sentInPass = 0;
        for (qint64 i = 0; i < chunks && !m_shared->stop; ++i) {
            if (states.at(i) != '0' || (!held.isEmpty() && held.at(i) == '1'))
                continue;
            if (++sentInPass % 1024 == 0)
                settleVerdict(false);
            if (m_link && m_shared->relayOnly)
                dropLink();
            const qint64 position = i * TransferChunkSize;
            const int count = int(std::min<qint64>(TransferChunkSize, m_size - position));
            if (blockStart < 0 || position < blockStart || position + count > blockStart + block.size()) {
                Block b;
                if (ahead.valid() && aheadStart == position)
                    b = ahead.get();
                else
                    b = readBlock(position);
                if (ahead.valid())
                    ahead.wait();
                if (b.start >= 0 && position + b.bytes.size() < m_size) {
                    // On a thread of the pool: a thread of its own for each block costs more.
                    aheadStart = position + b.bytes.size();
                    auto promise = std::make_shared<std::promise<Block>>();
                    ahead = promise->get_future();
                    QThreadPool::globalInstance()->start(
                        [promise, readBlock, start = aheadStart] { promise->set_value(readBlock(start)); });
                }
                block = std::move(b.bytes);
                digests = std::move(b.digests);
                blockStart = b.start;
                if (blockStart < 0)
                    continue; // again in a later pass
            }
            const qint64 sentAt = TransferCounterNs();
            const qint64 inBlockAt = position - blockStart;
            const char *data = block.constData() + inBlockAt;
            const char *digest = digests.constData() + 16 * (inBlockAt / TransferChunkSize);
            if (m_link) {
                // The connection's own flow control paces the direct link.
                // Frames are written to it in runs of some 64 KB; a run that
                // cannot be written is sent again in a later pass.
                const qsizetype at = m_out.size();
                m_out.resize(at + 1 + FileChunkRecord::Size);
                builder.write(m_out.data() + at, position, data, count, sentAt, digest);
                ++m_outChunks;
                ++sentByLink;
                if (m_out.size() >= 65536 && writeOut() && m_link->bytesToWrite() >= 65536) {
                    m_link->flush();
                    readDirectAcks(0);
                }
                // No more than a window ahead of the acknowledgements the
                // main thread has taken: the progress shown here follows
                // the receiver's own, however late the main thread is.
                AckWait wait(*m_shared, m_passGapMs);
                while (m_link && !m_shared->stop && sentByLink - (missingAtStart - m_shared->missing) > m_directWindow &&
                       !wait.stalled()) {
                    if (!writeOut())
                        break;
                    if (m_link->bytesToWrite() > 0 && !m_link->waitForBytesWritten(1))
                        m_link->flush();
                    readDirectAcks(1);
                }
                if (wait.stalled())
                    break;
                continue;
            }
            const QByteArray frame = builder.frame(position, data, count, sentAt, digest);
            sendByPeerLink(frame);
            ++sentByPeerLink;
            if (m_shared->linkRelayed) {
                // Through the server (a TCP connection): a window of chunks on
                // their way, handed over in runs.
                const bool windowFull = sentByPeerLink - (missingAtStart - m_shared->missing) > m_relayWindow;
                if (windowFull || m_peerBatch.size() >= PeerBatchChunks)
                    flushPeerBatch();
                if (!windowFull)
                    continue;
                AckWait wait(*m_shared, m_passGapMs);
                while (!m_shared->stop && sentByPeerLink - (missingAtStart - m_shared->missing) > m_relayWindow &&
                       !wait.stalled())
                    std::this_thread::sleep_for(microseconds(50));
                if (wait.stalled())
                    break;
                continue;
            }
            // By UDP: paced by the measured echo time.
            flushPeerBatch();
            for (;;) {
                const qint64 left = sentAt + m_shared->paceNs - TransferCounterNs();
                if (left <= 0 || m_shared->stop)
                    break;
                std::this_thread::sleep_for(nanoseconds(std::min<qint64>(left, 1000000)));
            }
        }
        flushPeerBatch();
        if (writeOut()) {
            while (m_link && m_link->bytesToWrite() > 0) {
                if (!m_link->waitForBytesWritten(5000))
                    dropLink();
                readDirectAcks(0);
            }
        }
        // Only held chunks left: their verdict is awaited so long.
        if (sentInPass == 0 && !held.isEmpty() && !verdictWait.isValid())
            verdictWait.start();
        settleVerdict(verdictWait.isValid() && verdictWait.elapsed() > m_verdictWaitMs);
        // The next pass starts once the acknowledgements have stopped
        // coming for a while: what is still on its way is not sent twice.
        qint64 missing = m_shared->missing;
        QElapsedTimer quiet;
        quiet.start();
        while (!m_shared->stop && quiet.elapsed() < m_passGapMs) {
            if (!held.isEmpty()) {
                settleVerdict(false);
                if (held.isEmpty())
                    break; // decided: on with the next pass
            }
            if (m_link)
                readDirectAcks(1);
            else
                std::this_thread::sleep_for(milliseconds(1));
            if (m_shared->missing != missing) {
                missing = m_shared->missing;
                quiet.restart();
            }
        }
    }
}
