#include "messenger/engine/directreceiver.h"

#include "messenger/engine/filetransfer.h"
#include "messenger/engine/md5many.h"
#include "messenger/engine/transfercache.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <utility>

#include <unistd.h>

namespace {

// The direct link's server: its connections are handed over as they come,
// as descriptors.
class DirectServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    std::function<void(int)> connected;

protected:
    void incomingConnection(qintptr descriptor) override { connected(int(descriptor)); }
};

} // namespace

DirectReceiver::DirectReceiver(TFileTransfers &transfers) : m_transfers(transfers)
{
    m_digestPool = std::make_unique<QThreadPool>();
    m_digestPool->setMaxThreadCount(2);
}

DirectReceiver::~DirectReceiver() = default;

void DirectReceiver::waitForDigests()
{
    m_digestPool->waitForDone();
}

const QString *DirectReceiver::originOf(DirectConnection *socket) const
{
    const auto link = m_links.constFind(socket);
    return link == m_links.cend() ? nullptr : &link->origin;
}

bool DirectReceiver::open(const QString &address, quint16 port)
{
    if (m_server)
        return true;
    auto *server = new DirectServer(this);
    // On the address the answer names; on every address only when none is known.
    QHostAddress at(address);
    if (at.protocol() != QAbstractSocket::IPv4Protocol)
        at = QHostAddress::AnyIPv4;
    if (!server->listen(at, port)) {
        delete server; // the next accepted transfer tries again
        return false;
    }
    server->connected = [this](int descriptor) { onConnection(descriptor); };
    m_server = server;
    return true;
}

quint16 DirectReceiver::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void DirectReceiver::scheduleIdleCheck()
{
    if (m_idleCheckScheduled || !m_server)
        return;
    m_idleCheckScheduled = true;
    QMetaObject::invokeMethod(this, &DirectReceiver::closeIfIdle, Qt::QueuedConnection);
}

void DirectReceiver::closeIfIdle()
{
    m_idleCheckScheduled = false;
    if (!m_server || m_transfers.directLinkNeeded())
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    const QList<DirectConnection *> sockets = m_links.keys();
    for (DirectConnection *socket : sockets)
        drop(socket);
}

void DirectReceiver::drop(DirectConnection *socket)
{
    if (!m_links.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void DirectReceiver::onConnection(int descriptor)
{
    auto *socket = new DirectConnection(descriptor, this);
    // Only a sender whose transfer was accepted, at an address it gave, and a few at a time.
    if (m_links.size() >= MaxConnections || !m_transfers.expectsDirectFrom(socket->peerAddress())) {
        delete socket;
        return;
    }
    m_links[socket].origin = socket->peerAddress();
    connect(socket, &DirectConnection::readyRead, this, [this, socket] { onReadable(socket); });
    // Taking resumes once the answers have gone out (also what was read already).
    connect(socket, &DirectConnection::bytesWritten, this, [this, socket] {
        if (socket->bytesToWrite() <= MaxBacklog / 2)
            onReadable(socket);
    });
    connect(socket, &DirectConnection::disconnected, this, [this, socket] { drop(socket); });
}

void DirectReceiver::onReadable(DirectConnection *socket)
{
    for (;;) {
        // A peer that does not read its answers gets no more taken from it:
        // what it sends waits in the system's buffers, and what is queued
        // stays bounded; so does what waits for its digests.
        auto link = m_links.find(socket);
        if (link == m_links.end() || socket->bytesToWrite() > MaxBacklog ||
            link->batchBytes >= MaxDigestBacklog)
            return;
        // The socket reads straight into the link's buffer, up to a megabyte.
        QByteArray &buffer = link->buffer;
        if (buffer.capacity() < ReadRoom)
            buffer.reserve(ReadRoom);
        const qsizetype held = buffer.size();
        qint64 n = 0;
        if (held < ReadRoom) {
            buffer.resize(ReadRoom);
            n = socket->read(buffer.data() + held, ReadRoom - held);
            buffer.resize(held + std::max<qint64>(n, 0));
            if (n < 0)
                return; // the end: the link is dropped
        }
        // The whole records read join the open batch; the start of the next stays.
        if (!link->open) {
            link->open = std::make_shared<Batch>();
            link->open->chunkAt.reserve(ReadRoom / (1 + FileChunkRecord::Size) + 1);
        }
        qsizetype at = link->scanned;
        while (at < buffer.size()) {
            const quint8 code = quint8(buffer.at(at));
            if (code == TransferCode::Chunk) {
                if (buffer.size() - at < 1 + FileChunkRecord::Size)
                    break;
                link->open->chunkAt.append(at + 1);
                at += 1 + FileChunkRecord::Size;
            } else if (code == TransferCode::Ack) {
                if (buffer.size() - at < 1 + FileAckRecord::Size)
                    break;
                at += 1 + FileAckRecord::Size;
            } else {
                ++at; // a hello, or a byte that starts no record
            }
        }
        link->scanned = at;
        // While the digest threads are busy the batch grows, so that they
        // are woken less often; it goes once large, or once they are idle.
        const bool busy = !link->batches.empty();
        if (at == 0 || (busy && at < DigestBatchBytes)) {
            if (n > 0)
                continue;
            return;
        }
        const std::shared_ptr<Batch> batch = std::exchange(link->open, nullptr);
        QByteArray rest = spareBuffer();
        rest.append(buffer.constData() + at, buffer.size() - at);
        batch->bytes = std::exchange(buffer, std::move(rest));
        batch->bytes.truncate(at);
        link->scanned = 0;
        link->batchBytes += at;
        link->batches.push_back(batch);
        if (batch->chunkAt.isEmpty()) {
            batch->digested = true;
            if (!takeBatches(socket))
                return;
            continue;
        }
        m_digestPool->start([this, batch, origin = link->origin] {
            digestAndStore(*batch, origin);
            batch->digested.store(true, std::memory_order_release);
            // One wake-up for the main thread, however many batches are done meanwhile.
            if (!m_digestNotice.exchange(true))
                QMetaObject::invokeMethod(this, &DirectReceiver::onDigested, Qt::QueuedConnection);
        });
    }
}

QByteArray DirectReceiver::spareBuffer()
{
    QByteArray b = m_spareBuffers.isEmpty() ? QByteArray() : m_spareBuffers.takeLast();
    b.resize(0);
    b.reserve(ReadRoom); // it never grows
    return b;
}

DirectReceiver::Sink::~Sink()
{
    for (int d : {fd, marksFd}) {
        if (d >= 0)
            ::close(d);
    }
}

void DirectReceiver::addSink(const TTransmitFile &t, qint32 receiver)
{
    auto sink = std::make_shared<Sink>();
    sink->fd = t.Stream ? ::dup(t.Stream->handle()) : -1;
    sink->marksFd = t.Marks ? ::dup(t.Marks->handle()) : -1;
    if (sink->fd < 0 || (t.Marks && sink->marksFd < 0))
        return; // the chunks are written when taken
    sink->marksAt = t.MarksAt;
    sink->size = t.FileSize;
    sink->receiver = receiver;
    sink->lan = t.SenderLan.ip;
    sink->pub = t.SenderPublic.ip;
    QMutexLocker lock(&m_sinkMutex);
    m_sinks.insert(t.TransferId.toUpper(), std::move(sink));
}

void DirectReceiver::removeSink(const TTransmitFile &t)
{
    QMutexLocker lock(&m_sinkMutex);
    m_sinks.remove(t.TransferId.toUpper());
}

void DirectReceiver::digestAndStore(Batch &batch, const QString &origin)
{
    const qsizetype count = batch.chunkAt.size();
    QVarLengthArray<QByteArrayView, 1024> views(count);
    for (qsizetype i = 0; i < count; ++i)
        views[i] = FileChunkRecord::dataOf(batch.bytes.constData() + batch.chunkAt.at(i));
    batch.digests.resize(16 * count);
    Md5Many(views.constData(), count, batch.digests.data());
    // The data of the chunks that match goes to its place in their hidden
    // file, a run of neighbours in one write, then their marks; what is not
    // stored here the main thread writes when it takes it, or not at all.
    batch.stored = QByteArray(count, '\0');
    std::shared_ptr<Sink> sink, runSink;
    QByteArrayView lastId;
    QVarLengthArray<QByteArrayView, 1024> parts;
    QVarLengthArray<qsizetype, 1024> inRun; // the chunks whose data parts holds
    qint64 runStart = -1, runEnd = -1;
    const auto store = [&] {
        if (parts.isEmpty())
            return;
        if (WritePartRun(runSink->fd, runSink->marksFd, runSink->marksAt, runStart, parts.constData(), parts.size()) == 0) {
            for (qsizetype i : inRun)
                batch.stored[i] = 1;
        }
        parts.clear();
        inRun.clear();
        runStart = runEnd = -1;
    };
    for (qsizetype i = 0; i < count; ++i) {
        const char *r = batch.bytes.constData() + batch.chunkAt.at(i);
        if (views[i].isNull() || std::memcmp(batch.digests.constData() + 16 * i, r + 1380, 16) != 0)
            continue;
        const QByteArrayView id(r + 4, 81);
        if (id != lastId) {
            lastId = id;
            QMutexLocker lock(&m_sinkMutex);
            sink = m_sinks.value(Wire::ShortString(id, 0, 80).toUpper());
        }
        const qint64 position = qFromLittleEndian<qint64>(r + 88);
        if (!sink || qFromLittleEndian<qint32>(r) != sink->receiver || (origin != sink->lan && origin != sink->pub) ||
            !FileChunkRecord::wholeAt(position, views[i].size(), sink->size))
            continue;
        if (sink != runSink || position != runEnd || parts.size() == 1024)
            store();
        if (parts.isEmpty()) {
            runSink = sink;
            runStart = runEnd = position;
        }
        parts.append(views[i]);
        inRun.append(i);
        runEnd += views[i].size();
    }
    store();
}

void DirectReceiver::onDigested()
{
    m_digestNotice = false;
    const QList<DirectConnection *> sockets = m_links.keys();
    for (DirectConnection *socket : sockets) {
        // What waits in the socket is read once the backlog has gone down.
        if (takeBatches(socket))
            onReadable(socket);
    }
}

bool DirectReceiver::takeBatches(DirectConnection *socket)
{
    for (;;) {
        const auto link = m_links.find(socket);
        if (link == m_links.end())
            return false;
        if (link->batches.empty() || !link->batches.front()->digested.load(std::memory_order_acquire))
            return true;
        const std::shared_ptr<Batch> batch = std::move(link->batches.front());
        link->batches.pop_front();
        link->batchBytes -= batch->bytes.size();
        const bool linked = takeBatch(socket, *batch);
        m_transfers.flushTaken();
        // Its buffer serves again: fresh memory costs more than the bytes in it.
        if (m_spareBuffers.size() < 32)
            m_spareBuffers.append(std::move(batch->bytes));
        if (!linked)
            return false;
    }
}

bool DirectReceiver::takeBatch(DirectConnection *socket, const Batch &batch)
{
    // The chunks are taken from where they lie; a hello or an acknowledgement
    // between them is handled in its turn.
    const QByteArray &bytes = batch.bytes;
    qsizetype at = 0, chunk = 0;
    while (at < bytes.size()) {
        const quint8 code = quint8(bytes.at(at));
        if (code == TransferCode::Chunk) {
            const char *r = bytes.constData() + at + 1;
            if (!FileChunkRecord::dataOf(r).isNull() &&
                std::memcmp(batch.digests.constData() + 16 * chunk, r + 1380, 16) == 0)
                m_transfers.takeChunk(r, socket, batch.stored.at(chunk) != 0);
            ++chunk;
            at += 1 + FileChunkRecord::Size;
        } else if (code == TransferCode::Hello) {
            // A sender says hello once; a second one is no sender's.
            const auto link = m_links.find(socket);
            if (link->helloAnswered) {
                drop(socket);
                return false;
            }
            socket->write(PeerHelloReply(m_transfers.ownId()));
            link->helloAnswered = true;
            ++at;
        } else if (code == TransferCode::Ack) {
            m_transfers.ReceiveAck(bytes.constData() + at + 1);
            at += 1 + FileAckRecord::Size;
        } else {
            ++at;
        }
        if (!m_links.contains(socket))
            return false;
    }
    return true;
}
