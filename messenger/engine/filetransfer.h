#pragma once
// File and picture transfers between two messenger users, without windows.
//
// The sender offers a file (code 9, through the server); the receiver
// accepts (choosing the target) or declines (code 10). The file then flows
// in chunks of 1280 bytes, each with its MD5 digest, each acknowledged
// (code 12) until every chunk has arrived; the receiver writes them once,
// into a hidden file beside the target, and keeps a note in its cache folder
// of which chunks it holds, so that an interrupted transfer can be resumed. Chunks take a direct TCP connection
// to the receiver's file port when one can be made, else the transfer's
// peer link (direct UDP once proven, else the server relay). Signalling
// (codes 9, 10, 13 to 16) always goes through the server.
//
// This unit holds the offers and their answers, the chunks taken on the
// main thread and their acknowledgements, the progress and the ends of a
// transfer. Every record is handled on the main thread; the sending thread
// (filesender.h) reads the file and writes chunks to its TCP connection or
// hands them to the main thread. The chunks read from a direct connection
// (directreceiver.h) are digested and stored (transfercache.h: the data
// into the hidden file beside the target, then their marks into the cache
// folder's note) on threads of their own while the main thread reads on; it
// takes them, in order, once they are stored, and sends their
// acknowledgements. A disk that fills ends the receive at once, and the
// sender hears that the receiver's disk is full. The chat windows follow through the transfer view
// (transferview.h).
#include "messenger/engine/chatengine.h"
#include "messenger/engine/directreceiver.h"
#include "messenger/engine/filesender.h"
#include "messenger/engine/transferrecords.h"
#include "messenger/engine/transferview.h"

#include <QBitArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QFile;

struct TTransmitFile {
    QString FilePath;   // sender: the file; receiver: the file name of the invitation
    QString TargetPath; // receiver: where the file is saved
    qint64 FileSize = 0;
    QString FileKey, TransferId;
    QString WireName; // sender: the name the file is offered under (the receiver's FilePath)
    // Receiver: the hidden file beside the target that the data goes into
    // (it takes the target's name once whole), and the cache folder's note
    // whose marks from MarksAt on say which chunks it holds (none for a picture).
    QString PartPath;
    std::unique_ptr<QFile> Stream, Marks;
    qint64 MarksAt = 0;
    qint32 SenderId = 0, ReceiverId = 0;
    QString SenderName, ReceiverName;
    bool Incoming = false, Started = false, Completed = false, Moving = false;
    bool IsPicture = false, Quiet = false;
    bool DiskFull = false; // receiver: its disk took no more; the receive ends
    // Receiver: the folder chosen last that could not take what arrived
    // before; the next save dialog asks for another one.
    QString RefusedFolder;
    qint64 LastChunkEnd = 0;
    QElapsedTimer StartTick;
    QDateTime StartTime;
    qint64 LastShownMs = 0, ElapsedMs = 0;
    ParticipantBlock Block; // the conversation whose window shows the transfer
    std::shared_ptr<TransferShared> shared = std::make_shared<TransferShared>();
    qint64 Missing = 0; // chunks in state '0'
    qint64 Speed = 0, BytesAtLastShow = 0;
    TMySocket *Link = nullptr; // owned
    quint32 LastActivityTick = 0;
    QPointer<TSendFile> SendThread;
    PeerEndpoint SenderLan, SenderPublic;  // receiver: from the invitation
    PeerEndpoint ReceiverLan;              // sender: from the answer
    // Resume: the sender's copy of the receiver's states; the receiver's
    // chunks held from an earlier run and not written again since, and
    // whether the sender's verdict on them is still awaited.
    QByteArray ResumeStates;
    QBitArray HeldFromCache;
    bool AwaitVerdict = false;
    // Receiver: chunks taken but not yet written (contiguous data from
    // PendingStart, where the records that brought them lie, written before
    // those records go) and their acknowledgements, sent once they are written.
    QList<QByteArrayView> PendingParts; // none where the data is stored already
    qint64 PendingStart = -1, PendingBytes = 0;
    bool PendingStored = false;
    struct PendingAck {
        QPointer<DirectConnection> direct; // the file link they came by, or none (the peer link)
        QByteArray frames;           // code and record of each, back to back
    };
    QList<PendingAck> PendingAcks;
    QByteArray AckHead; // code, addressee and transfer id of its acknowledgements

    // What the conversation's display shows of the transfer.
    QString ImageSource, HeadLine, PercentText, ActionHtml;
    int Percent = 0;

    qint64 chunkCount() const { return TransferChunkCount(FileSize); }
    qint32 otherId(qint32 own) const { return own == SenderId ? ReceiverId : SenderId; }
    QString fileName() const;
    // Bytes counted as arrived (the last chunk with its own length).
    qint64 doneBytes() const;
};

class TFileTransfers : public QObject, public ChatLinkHost {
    Q_OBJECT
public:
    TFileTransfers(TChatEngine &chat, QObject *parent = nullptr);
    ~TFileTransfers() override;

    // The windows that show the transfers (none: nothing is shown, every
    // offer is taken, a received file goes where suggested and an
    // interrupted one is resumed).
    TransferView *view = nullptr;

    // Settings (tests and the benchmark shorten or move them).
    quint16 DirectPort = 8888;   // the receiver listens here; the sender connects here (0: no direct link)
    int CheckIntervalMs = 5000;  // TimeCheckTransmitFileError
    int InitialPaceMs = 100;     // gap between the first chunks, before any acknowledgement
    int PassGapMs = 1000;        // a new sending pass once no acknowledgement came for so long
    int RelayWindow = 1024;      // chunks on their way through the server, unacknowledged
    int DirectWindow = 1600;     // chunks on their way by the direct link, unacknowledged (2 MB)
    int EndpointWaitRounds = 100; // rounds of 30 ms waiting for a link's public endpoint
    // Sending side, resuming: how long the held chunks wait for the
    // receiver's digest once nothing else is left to send.
    int VerdictWaitMs = 5000;
    // Receiving side: days a receipt cut short is kept for a resume; at the
    // first login of a run, older ones go with their hidden files.
    int CacheKeepDays = 7;
    bool PeerPunch = true;       // off: the transfers' peer links stay on the server relay
    QString CacheFolder;         // default: program folder + "Cache"
    QString ScreensFolder;       // default: program folder + "Screens"
    QString DownloadFolder;      // where the save dialog starts; default: the user's download folder
    std::function<quint32()> tick;

    // Sending side: offers path to peerId in the conversation block. The
    // transfer id, or empty when none was made (the view is told why).
    QString StartTransfer(const ParticipantBlock &block, qint32 peerId, const QString &path, bool picture = false,
                          bool quiet = false);
    // The operations of the display's links.
    bool AcceptTransfer(const QString &transferId);
    void DeclineTransfer(const QString &transferId);
    void CancelTransfer(const QString &transferId);
    // interrupter: the user who interrupts it; reason: why the other side
    // did (as its record says; a full disk is told as such).
    void InterruptTransfer(const QString &transferId, qint32 interrupter, quint8 reason = FileEndRecord::Stopped);
    // "TFAccept_", "TFdecline_", "TFCancel_", "TFStop_" + id; false for another link.
    bool HandleLink(const QString &href);
    // A closing window ends its transfers; a colleague who disconnected his.
    void EndTransferOnClose(const ParticipantBlock &block);
    // The transfers and offers of the conversation block (its window asks before it closes).
    int CountOfConversation(const ParticipantBlock &block) const;
    void EndTransferOfUser(qint32 userId);

    TTransmitFile *FindTransfer(const QString &transferId) const;
    QList<TTransmitFile *> transfers() const;
    int count() const { return int(m_list.size()); }
    // The direct-link server listens on DirectPort (on address, else on
    // every address) while an accepted transfer may receive by it, and
    // closes with its connections once none may. True when it listens.
    bool OpenDirectServer(const QString &address = QString());
    quint16 directServerPort() const;
    bool directServerOpen() const { return m_direct->isOpen(); }
    // The name a received file is offered under: no folder, no ".." and no
    // control characters; "file" when nothing is left.
    static QString SafeFileName(const QString &name);
    // Files received in this run (the display may open them).
    QStringList receivedFiles() const { return m_received; }
    void TimeCheckTransmitFileError();
    QTimer CheckTimer;

    // Counters for the tests: chunks sent by the direct TCP link and handed to the peer link.
    std::atomic<qint64> chunksByDirectLink{0};
    qint64 chunksByPeerLink = 0, chunksReceived = 0;

    // The records that arrive by the transfers' own peer links.
    void deliver(quint8 code, const QByteArray &record) override;

    // Page texts.
    static QString SizeText(qint64 bytes);
    static QString SpeedText(qint64 bytesPerSecond);

signals:
    // A transfer ended (for the tests): how ("complete", "interrupt", "cancel", "decline", "fail",
    // "diskfull").
    void transferEnded(const QString &transferId, const QString &how);

private:
    friend class TSendFile;
    friend class DirectReceiver;
    void onServerRecord(quint8 code, const QByteArray &record);
    void ReceiveInvite(const QByteArray &record);
    void ReceiveAnswer(const QByteArray &record);
    // A chunk by the peer link.
    void ReceiveChunk(const QByteArray &record);
    // Checks the digests of the chunks received since the last check, and
    // takes those that match.
    void checkChunks();
    // A chunk whose digest matched (the whole record), by the direct link
    // direct (none: by the peer link); stored: its data is in its file already.
    void takeChunk(const char *record, DirectConnection *direct, bool stored = false);
    // The transfer whose id stands at at in record; lastId and last keep the
    // id's bytes and the transfer found for them.
    TTransmitFile *transferOfRecord(const char *record, int at, QByteArray &lastId, TTransmitFile *&last) const;
    static constexpr int UncheckedBatch = 512;
    QList<QByteArray> m_unchecked;
    void ReceiveAck(const QByteArray &record);
    void ReceiveAck(const char *record); // a whole record
    void ReceiveResume(const QByteArray &record);
    void CompleteTransfer(TTransmitFile *t);
    void FailTransfer(TTransmitFile *t);
    // Receiving side: the disk is full; what arrived goes, and the sender is told.
    void DiskFullTransfer(TTransmitFile *t);
    // Receiving side, accepting: the hidden file and its note, made anew or
    // resumed from an earlier receipt; false (the view told why) when they cannot be.
    bool openReceiveFiles(TTransmitFile *t);
    QString notePath(const TTransmitFile &t) const;
    bool m_cachePruned = false;
    void StartSending(TTransmitFile *t);
    void StartMove(TTransmitFile *t);
    void ShowTransferProgress(TTransmitFile *t);
    void sendVerdict(const QString &transferId, bool match);
    // Receiving side: works out the digest of the held chunks (in part) beside the transfer and sends it.
    void sendHeldDigest(TTransmitFile *t, const QString &part, const QByteArray &states);
    void startClock(TTransmitFile *t);
    // The offer of transfer id goes out (its link's endpoints as known now).
    void sendInvite(const QString &transferId);
    void markArrived(TTransmitFile *t, qint64 index);
    // Writes t's pending chunks and their marks, then (with acks) sends
    // their acknowledgements; false when the disk could not take them.
    bool flushTransfer(TTransmitFile *t, bool acks);
    void flushAll();
    // Writes every transfer's taken chunks and sends their acknowledgements.
    void flushTaken();
    bool m_flushScheduled = false;
    void update(TTransmitFile *t);
    void line(TTransmitFile *t, const QString &html);
    // Tells the view's user why a transfer does not start or go on.
    void notice(const QString &text);
    // The block's state text (and its action, where given); a picture shows no block.
    void showState(TTransmitFile *t, const QString &percent, const QString &actionHtml = QString());
    // Under way: the state text and the link that interrupts it.
    void showRunning(TTransmitFile *t, const QString &percent);
    // Ended short of the file: the closed picture, the state and what became
    // of it, and (where given) the note in the conversation.
    void showStopped(TTransmitFile *t, const QString &percent, const QString &action, const QString &note = QString());
    QString nicknameOf(qint32 id) const;
    // Puts t in the list, every chunk missing.
    TTransmitFile *admit(std::unique_ptr<TTransmitFile> t);
    // Takes t out of the list; the caller frees it.
    std::unique_ptr<TTransmitFile> take(TTransmitFile *t);
    void release(std::unique_ptr<TTransmitFile> t, const QString &how);
    // Whether an accepted transfer may receive by the direct link (from a sender at ip).
    bool directLinkNeeded() const;
    bool expectsDirectFrom(const QString &ip) const;
    QList<TTransmitFile *> m_list;
    QHash<QString, TTransmitFile *> m_byId; // upper-cased ids
    // The transfer the last chunk was for, and its id as the chunk wrote it.
    QByteArray m_lastChunkId, m_lastAckId;
    TTransmitFile *m_lastChunkTransfer = nullptr, *m_lastAckTransfer = nullptr;
    QStringList m_received;
    // The direct link's server, its connections and its digest threads.
    std::unique_ptr<DirectReceiver> m_direct;
};
