/*
 * Runs both sides of file transfers on the main thread: offers, answers, acceptance (resuming a
 * cached earlier receipt), chunk intake, acknowledgements and every way a transfer ends. Each
 * transfer is owned through m_list and found by its upper-cased id in m_byId; admit puts it there,
 * take removes it and stops its work, and release destroys it, always in that order. Incoming
 * chunks are checked against their digests in batches, written in runs to a hidden part file with
 * their marks in a note file, then acknowledged by the link they came by. The chunk states are
 * shared with the sending thread under TransferShared's mutex, and a finished receipt is moved
 * onto its target by a worker thread.
 */
#include "messenger/engine/filetransfer.h"

#include "messenger/engine/chathistory.h"
#include "messenger/engine/md5many.h"
#include "appfiles.h"
#include "messenger/engine/session.h"
#include "messenger/engine/transfercache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QThread>
#include <QVarLengthArray>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const QString NoticeColour = QStringLiteral("#545454");
const QString StopColour = QStringLiteral("#990000");

// The text is HTML-escaped, so a name holding '<' shows as written; the colour goes in unescaped,
// and in this file it is only ever NoticeColour or StopColour.
QString coloured(const QString &text, const QString &colour)
{
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(colour, text.toHtmlEscaped());
}

QString picture(const QString &name)
{
    return AppFile(QStringLiteral("Images/") + name);
}

// The line above a picture in the conversation: its sender and the time.
QString pictureHeadLine(const QString &sender)
{
    // The time is the local time at the moment the line is built, not when the picture was sent.
    return sender + QStringLiteral(" ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" ：");
}

// A resume record of t to the other side: states from index first (or the
// digest, or the verdict), the count that of the bytes.
FileResumeRecord resumeRecord(const TTransmitFile &t, qint32 first, const QByteArray &bytes)
{
    // The addressee is always the other side and from is always us: for an incoming transfer that
    // means the sender, for an outgoing one the receiver.
    FileResumeRecord r;
    r.addressee = t.Incoming ? t.SenderId : t.ReceiverId;
    r.from = t.Incoming ? t.ReceiverId : t.SenderId;
    r.transferId = t.TransferId;
    r.first = first;
    r.count = qint32(bytes.size());
    r.states = bytes;
    return r;
}

// What the user is told when an earlier receipt could not come beside the
// chosen target (error: errno) and stays where it was.
QString heldNotMovedText(const CachedReceive &earlier, int error)
{
    // Only ENOSPC and EDQUOT get the out-of-space wording; any other errno gets the generic one.
    // The old folder is offered only when the earlier receipt was a Note, whose part path names
    // it.
    const QString why = error == ENOSPC || error == EDQUOT
                            ? QStringLiteral("所选文件夹的磁盘空间不足，放不下此文件上次已接收的部分。")
                            : QStringLiteral("无法把此文件上次已接收的部分移到所选文件夹。");
    const QString earlierFolder = earlier.kind == CachedReceive::Note
                                      ? QStringLiteral("（可选原来的文件夹 ") +
                                            QDir::toNativeSeparators(QFileInfo(earlier.part).absolutePath()) + QStringLiteral("）")
                                      : QString();
    return why + QStringLiteral("已接收的部分仍然保留，请另选文件夹接收") + earlierFolder + QStringLiteral("。");
}

bool sameFolder(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a path that does not exist, so if either side is empty the
    // cleaned paths are compared as text instead.
    const QString left = QFileInfo(a).canonicalFilePath(), right = QFileInfo(b).canonicalFilePath();
    return left.isEmpty() || right.isEmpty() ? QDir::cleanPath(a) == QDir::cleanPath(b) : left == right;
}

// Where the save dialog opens once the folder chosen could not take what
// arrived before and the user was asked for another: the user's home,
// neither that folder nor the download folder the dialog opened in before
// (else the top of the file system).
QString anotherSaveFolder(const QString &refused, const QString &download)
{
    const QString home = QDir::homePath();
    return sameFolder(home, refused) || sameFolder(home, download) ? QDir::rootPath() : home;
}

} // namespace

QString TTransmitFile::fileName() const
{
    return QFileInfo(FilePath).fileName();
}

// Counts whole chunks as done, then trims the padding of the last chunk if it has arrived. For
// example, with three chunks of size C and a file of 2.5C, all arrived: done = 3C - (3C - 2.5C) =
// 2.5C. Missing is the main thread's count; only the states need the mutex.
qint64 TTransmitFile::doneBytes() const
{
    const qint64 chunks = chunkCount();
    if (chunks == 0)
        return 0;
    qint64 done = (chunks - Missing) * TransferChunkSize;
    QMutexLocker lock(&shared->mutex);
    if (shared->states.size() == chunks && shared->states.at(chunks - 1) == '1')
        done -= chunks * TransferChunkSize - FileSize;
    return done;
}

TFileTransfers::TFileTransfers(TChatEngine &c, QObject *parent) : QObject(parent), ChatLinkHost(c)
{
    tick = SystemTick;
    m_direct = std::make_unique<DirectReceiver>(*this);
    CacheFolder = AppFile(QStringLiteral("Cache"));
    ScreensFolder = AppFile(QStringLiteral("Screens"));
    // Qt gives an empty string when the platform has no download location, so an application
    // folder is used then.
    DownloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (DownloadFolder.isEmpty())
        DownloadFolder = AppFile(QStringLiteral("Download"));
    connect(&chat.session, &TMessengerSession::otherRecord, this, &TFileTransfers::onServerRecord);
    // Any transfer with a contact who goes offline ends at once, whichever side started it.
    connect(&chat.session, &TMessengerSession::presenceChanged, this, [this](qint32 id, const QString &) {
        const EmployeeRecord *e = chat.session.roster.FindContactById(id);
        if (e && e->presence == Presence::Disconnected)
            EndTransferOfUser(id);
    });
    connect(&CheckTimer, &QTimer::timeout, this, &TFileTransfers::TimeCheckTransmitFileError);
    // Once a run, at the first login: receipts not taken again for long go.
    connect(&chat.session, &TMessengerSession::rosterReady, this, [this] {
        // std::exchange sets the flag and returns its old value, so the prune runs on the first
        // rosterReady only, however often the roster is sent again.
        if (!std::exchange(m_cachePruned, true))
            PruneTransferCache(CacheFolder, CacheKeepDays, DownloadFolder);
    });
    // Without the server no transfer goes on: a logout ends them all where they stand.
    connect(&chat.session, &TMessengerSession::loggedOut, this, [this] {
        // A copy, since FailTransfer removes entries from m_list; the contains check skips any
        // that are no longer listed by the time the loop reaches them.
        const QList<TTransmitFile *> all = m_list;
        for (TTransmitFile *t : all) {
            if (m_list.contains(t))
                FailTransfer(t);
        }
    });
}

TFileTransfers::~TFileTransfers()
{
    // No digest is worked out for an engine that is gone.
    m_direct->waitForDigests();
    const QList<TTransmitFile *> all = m_list;
    for (TTransmitFile *t : all)
        release(take(t), QString());
    // No sending thread outlives the engine it hands its chunks to.
    for (TSendFile *sender : findChildren<TSendFile *>())
        delete sender;
}

void TFileTransfers::deliver(quint8 code, const QByteArray &record)
{
    // Records that arrive by another path go through the same dispatch as those from the server.
    onServerRecord(code, record);
}

void TFileTransfers::onServerRecord(quint8 code, const QByteArray &record)
{
    switch (code) {
    case TransferCode::Invite: ReceiveInvite(record); break;
    case TransferCode::Answer: ReceiveAnswer(record); break;
    case TransferCode::Chunk: ReceiveChunk(record); break;
    case TransferCode::Ack: ReceiveAck(record); break;
    case TransferCode::Cancel: {
        const FileCancelRecord r = FileCancelRecord::decode(record);
        TTransmitFile *t = FindTransfer(r.transferId);
        // A cancel only counts for an offer we received that is not yet accepted and that is
        // addressed to us.
        if (!t || !t->Incoming || t->Started || r.receiver != ownId())
            return;
        // take comes first, so the transfer is out of the lists before the view is told; owned
        // keeps t valid until release.
        auto owned = take(t);
        showStopped(t, QStringLiteral("对方已取消发送此文件"), QStringLiteral("已取消"),
                    t->SenderName + QStringLiteral(" 取消了发送文件：") + t->fileName());
        release(std::move(owned), QStringLiteral("cancel"));
        break;
    }
    case TransferCode::Interrupt: {
        const FileEndRecord r = FileEndRecord::decode(record);
        TTransmitFile *t = FindTransfer(r.transferId);
        // Only the other side of the transfer interrupts it this way.
        if (t && r.addressee == ownId() && r.other == t->otherId(ownId()))
            InterruptTransfer(t->TransferId, r.other, r.reason);
        break;
    }
    case TransferCode::Complete: {
        const FileEndRecord r = FileEndRecord::decode(record);
        TTransmitFile *t = FindTransfer(r.transferId);
        // Only the receiver of one of our started outgoing transfers can complete it.
        if (t && !t->Incoming && t->Started && r.addressee == ownId() && r.other == t->ReceiverId)
            CompleteTransfer(t);
        break;
    }
    case TransferCode::Resume: ReceiveResume(record); break;
    default: break;
    }
}

QString TFileTransfers::nicknameOf(qint32 id) const
{
    const EmployeeRecord *e = chat.session.roster.FindContactById(id);
    return e ? e->nickname : QString::number(id);
}

TTransmitFile *TFileTransfers::FindTransfer(const QString &transferId) const
{
    // Ids are matched without regard to case, because every key in m_byId is upper-cased.
    return m_byId.value(transferId.toUpper());
}

QList<TTransmitFile *> TFileTransfers::transfers() const
{
    return m_list;
}

// Every chunk starts out missing; openReceiveFiles may overwrite this with cached states. From
// here on m_list owns the raw pointer until take hands it back.
TTransmitFile *TFileTransfers::admit(std::unique_ptr<TTransmitFile> t)
{
    t->shared->states = QByteArray(t->chunkCount(), '0');
    t->Missing = t->chunkCount();
    t->shared->missing = t->Missing;
    TTransmitFile *raw = t.release();
    m_list.append(raw);
    m_byId.insert(raw->TransferId.toUpper(), raw);
    return raw;
}

// The steps after the unlisting matter: the cached pointers used by transferOfRecord are cleared
// so they cannot dangle, stop tells the sending thread to end, and the direct receiver drops its
// sink. An incoming transfer writes out its pending run without acknowledgements so a resume finds
// it. The returned pointer owns t, which stays readable until release.
std::unique_ptr<TTransmitFile> TFileTransfers::take(TTransmitFile *t)
{
    m_list.removeAll(t);
    m_byId.remove(t->TransferId.toUpper());
    if (m_lastChunkTransfer == t)
        m_lastChunkTransfer = nullptr;
    if (m_lastAckTransfer == t)
        m_lastAckTransfer = nullptr;
    if (m_list.isEmpty())
        CheckTimer.stop();
    m_direct->scheduleIdleCheck();
    t->shared->stop = true;
    m_direct->removeSink(*t);
    if (t->Incoming)
        flushTransfer(t, false); // what arrived stays for a resume
    if (t->Stream)
        t->Stream->close();
    if (t->Marks)
        t->Marks->close();
    return std::unique_ptr<TTransmitFile>(t);
}

// Only a non-empty reason announces the end; the destructor passes an empty one.
void TFileTransfers::release(std::unique_ptr<TTransmitFile> t, const QString &how)
{
    if (t->SendThread)
        t->SendThread->requestStop();
    delete t->Link;
    t->Link = nullptr;
    const QString id = t->TransferId;
    t.reset();
    if (!how.isEmpty())
        emit transferEnded(id, how);
}

void TFileTransfers::update(TTransmitFile *t)
{
    // A quiet transfer is never redrawn, though its fields still change.
    if (!t->Quiet && view)
        view->updateTransferBlock(*t);
}

void TFileTransfers::line(TTransmitFile *t, const QString &html)
{
    if (view)
        view->transferLine(*t, html);
}

void TFileTransfers::notice(const QString &text)
{
    if (view)
        view->transferNotice(text);
}

// Pictures show no state text. A null actionHtml keeps the current action, while an empty but
// non-null one clears it.
void TFileTransfers::showState(TTransmitFile *t, const QString &percent, const QString &actionHtml)
{
    if (t->IsPicture)
        return;
    t->PercentText = percent;
    if (!actionHtml.isNull())
        t->ActionHtml = actionHtml;
    update(t);
}

void TFileTransfers::showRunning(TTransmitFile *t, const QString &percent)
{
    // The TFStop_ link comes back through HandleLink as an interruption by us.
    showState(t, percent, LinkHtml(QStringLiteral("TFStop_") + t->TransferId, QStringLiteral("中断传输文件"), QStringLiteral("中断")));
}

void TFileTransfers::showStopped(TTransmitFile *t, const QString &percent, const QString &action, const QString &note)
{
    if (t->IsPicture)
        return;
    t->ImageSource = picture(QStringLiteral("FileClose.gif"));
    showState(t, percent, coloured(action, StopColour));
    if (!note.isEmpty())
        line(t, coloured(note, StopColour));
}

QString TFileTransfers::SizeText(qint64 bytes)
{
    // Up to 1024 the count is in bytes: 1024 gives "1024 字节", while 1025 gives "1 K" by integer
    // division.
    return bytes <= 1024 ? QString::number(bytes) + QStringLiteral(" 字节") : QString::number(bytes / 1024) + QStringLiteral(" K");
}

QString TFileTransfers::SpeedText(qint64 speed)
{
    // The number is cut to three characters: 1,500,000 gives "1.500000", which is cut to "1.5";
    // 2,500 gives "2.5" in K; 123,456 gives "123" in K; 800 gives "800" bytes.
    if (speed > 1000000)
        return QString::number(double(speed) / 1000000.0, 'f', 6).left(3) + QStringLiteral("M/秒");
    if (speed <= 1000)
        return QString::number(speed).left(3) + QStringLiteral("字节/秒");
    return QString::number(double(speed) / 1000.0, 'f', 6).left(3) + QStringLiteral("K/秒");
}

// Keeps only the part after the last slash or backslash, replaces colons and control characters,
// then trims and strips leading dots. For example, "a\\..x:y" becomes "..x:y", then "..x_y", then
// "x_y". A name that ends up empty becomes "file".
QString TFileTransfers::SafeFileName(const QString &name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    // A drive letter ("C:x") or a stream name ("x:y") is no part of a name either.
    base.replace(QLatin1Char(':'), QLatin1Char('_'));
    QString clean;
    for (QChar c : std::as_const(base))
        clean += c.unicode() < 0x20 || c.unicode() == 0x7F ? QLatin1Char('_') : c;
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    return clean.isEmpty() ? QStringLiteral("file") : clean;
}

QString TFileTransfers::StartTransfer(const ParticipantBlock &block, qint32 peerId, const QString &path, bool isPicture,
                                      bool quiet)
{
    const qint32 own = ownId();
    // Sending the same path to the same peer twice is refused while the first transfer is listed,
    // with the path compared without regard to case.
    for (TTransmitFile *t : std::as_const(m_list)) {
        if (!t->Incoming && t->SenderId == own && t->ReceiverId == peerId &&
            t->FilePath.compare(path, Qt::CaseInsensitive) == 0) {
            notice(QStringLiteral("有一个相同的文件传输任务正在运行！"));
            return QString();
        }
    }
    // Each refusal returns an empty id, so the caller can tell that nothing was started.
    if (!chat.session.roster.FindContactById(peerId))
        return QString();
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        notice(QStringLiteral("无法打开文件：") + path);
        return QString();
    }
    if (info.size() > MaxTransferSize) {
        notice(QStringLiteral("文件太大，不能发送：") + path);
        return QString();
    }
    if (!chat.session.isConnected()) {
        notice(QStringLiteral("网络已断开，不能发送"));
        return QString();
    }
    auto t = std::make_unique<TTransmitFile>();
    t->FilePath = path;
    t->FileSize = info.size();
    t->SenderId = own;
    const EmployeeRecord *me = chat.session.roster.FindContactById(own);
    t->SenderName = me ? me->nickname : chat.session.settings.userName;
    t->ReceiverId = peerId;
    t->ReceiverName = nicknameOf(peerId);
    t->IsPicture = isPicture;
    t->Quiet = quiet;
    t->Block = block;
    // The name the receiver will read back, and the key made of it.
    t->WireName = TransferWireName(info.fileName());
    t->FileKey = TransferFileKey(t->WireName, t->FileSize);
    t->TransferId = MakeTransferId(own, peerId, t->FileKey, tick());
    // On a clash with a listed id, tick()+1, +2, … are tried until an id is free.
    for (quint32 n = 1; m_byId.contains(t->TransferId.toUpper()); ++n)
        t->TransferId = MakeTransferId(own, peerId, t->FileKey, tick() + n);
    // Pacing starts from the configured value and is replaced by the measured echo once
    // acknowledgements arrive.
    t->shared->paceNs = qint64(InitialPaceMs) * 1000000;
    t->Link = new TMySocket(peerId, false, *this, this);
    TTransmitFile *raw = admit(std::move(t));
    if (isPicture) {
        raw->HeadLine = pictureHeadLine(raw->SenderName);
        raw->ImageSource = path;
    } else {
        raw->ImageSource = picture(QStringLiteral("File.gif"));
        raw->HeadLine = QStringLiteral(" 您要给 ") + raw->ReceiverName + QStringLiteral(" 发送文件：") + info.fileName() +
                        QStringLiteral("（") + SizeText(raw->FileSize) + QStringLiteral("）");
        raw->PercentText = QStringLiteral("等待对方回应...");
        raw->ActionHtml = LinkHtml(QStringLiteral("TFCancel_") + raw->TransferId, QStringLiteral("取消发送此文件"),
                               QStringLiteral("取消"));
    }
    if (!quiet && view)
        view->showTransferBlock(*raw);
    // The offer names the link's public endpoint: it goes once the server
    // has told it (at once where the datagrams get through), or without it.
    const QString id = raw->TransferId;
    // The callback carries only the id, so a transfer that ended while waiting is found missing in
    // sendInvite instead of being touched.
    raw->Link->WhenPublicKnown(30 * EndpointWaitRounds, [this, id] { sendInvite(id); });
    return id;
}

void TFileTransfers::sendInvite(const QString &transferId)
{
    TTransmitFile *t = FindTransfer(transferId);
    // Ignored unless the transfer is still an unanswered outgoing offer with a link.
    if (!t || t->Incoming || t->Started || !t->Link)
        return;
    FileInviteRecord invite;
    invite.receiver = t->ReceiverId;
    invite.sender = t->SenderId;
    invite.fileKey = t->FileKey;
    invite.transferId = t->TransferId;
    invite.fileName = t->WireName;
    invite.fileSize = t->FileSize;
    invite.picture = t->IsPicture;
    invite.block = t->Block;
    invite.lan = t->Link->Local;
    invite.pub = t->Link->Public;
    if (!t->Link->SendPacket(TransferCode::Invite, invite.encode(), true)) {
        notice(QStringLiteral("网络已断开，不能发送"));
        // FailTransfer runs only while this transfer is still listed under the id.
        if (FindTransfer(transferId) == t)
            FailTransfer(t);
    }
}

void TFileTransfers::ReceiveInvite(const QByteArray &record)
{
    const FileInviteRecord r = FileInviteRecord::decode(record);
    const qint32 own = ownId();
    // Invites are dropped for another receiver, one sent by us, a size out of range or a sender
    // who is not in the roster.
    if (r.receiver != own || r.sender == own || r.fileSize < 0 || r.fileSize > MaxTransferSize ||
        !chat.session.roster.FindContactById(r.sender))
        return;
    // The id must be the sender's to us, and the key that of the name and size.
    if (TransferIdReceiver(r.transferId) != own || !r.transferId.startsWith(QString::number(r.sender) + QLatin1Char('_')) ||
        FindTransfer(r.transferId))
        return;
    if (TransferFileKey(r.fileName, r.fileSize).compare(r.fileKey, Qt::CaseInsensitive) != 0) {
        // Not taken (a name cut short on its way, or a forged key), but the
        // sender is told, or his offer would wait for an answer for good.
        relay(TransferCode::Answer, FileAnswerRecord{r.sender, false, r.transferId, {}, {}}.encode());
        return;
    }
    // No conversation window for the block means the invite is ignored without an answer.
    if (view && !view->conversationWindow(r.block, true))
        return;
    for (TTransmitFile *t : std::as_const(m_list)) {
        // A second offer of the same name from the same sender is refused while the first is
        // listed.
        if (t->Incoming && t->SenderId == r.sender && t->ReceiverId == own &&
            t->FilePath.compare(r.fileName, Qt::CaseInsensitive) == 0) {
            notice(QStringLiteral("有一个相同的文件传输任务正在运行！"));
            return;
        }
    }
    auto t = std::make_unique<TTransmitFile>();
    t->Incoming = true;
    t->FilePath = r.fileName;
    t->FileSize = r.fileSize;
    t->FileKey = r.fileKey.toUpper();
    t->TransferId = r.transferId;
    t->SenderId = r.sender;
    t->SenderName = nicknameOf(r.sender);
    t->ReceiverId = own;
    t->ReceiverName = nicknameOf(own);
    t->IsPicture = r.picture;
    t->Block = r.block;
    t->SenderLan = r.lan;
    t->SenderPublic = r.pub;
    t->Link = new TMySocket(r.sender, false, *this, this);
    // Punching waits for the own public endpoint by itself.
    if (PeerPunch)
        t->Link->SetPeerEndpoints(r.lan, r.pub);
    TTransmitFile *raw = admit(std::move(t));
    const QString name = SafeFileName(r.fileName);
    if (raw->IsPicture) {
        raw->HeadLine = pictureHeadLine(raw->SenderName);
        raw->ImageSource = picture(QStringLiteral("progress.gif"));
    } else {
        raw->ImageSource = picture(QStringLiteral("File.gif"));
        raw->HeadLine = raw->SenderName + QStringLiteral(" 要给您发送文件：") + name + QStringLiteral("（") +
                        SizeText(raw->FileSize) + QStringLiteral("）");
        raw->PercentText = QStringLiteral("等待您的回应...");
        raw->ActionHtml = LinkHtml(QStringLiteral("TFAccept_") + raw->TransferId, QStringLiteral("接受此文件"), QStringLiteral("接受")) +
                          QStringLiteral(" ") +
                          LinkHtml(QStringLiteral("TFdecline_") + raw->TransferId, QStringLiteral("拒绝接受此文件"), QStringLiteral("拒绝"));
    }
    if (view)
        view->showTransferBlock(*raw);
    const QString id = raw->TransferId;
    // A picture is accepted without asking.
    if (raw->IsPicture)
        AcceptTransfer(id);
    // The window is raised only if the transfer is still listed after the accept.
    if (TTransmitFile *still = FindTransfer(id); still && view)
        view->raiseTransferWindow(*still);
}

bool TFileTransfers::directLinkNeeded() const
{
    // True while any accepted incoming transfer runs, since those are what the direct listener
    // serves.
    for (const TTransmitFile *t : m_list) {
        if (t->Incoming && t->Started)
            return true;
    }
    return false;
}

bool TFileTransfers::expectsDirectFrom(const QString &ip) const
{
    for (const TTransmitFile *t : m_list) {
        // A direct connection is expected only from the LAN or public IP that a running sender
        // gave.
        if (t->Incoming && t->Started && (ip == t->SenderLan.ip || ip == t->SenderPublic.ip))
            return true;
    }
    return false;
}

bool TFileTransfers::OpenDirectServer(const QString &address)
{
    return m_direct->open(address, DirectPort);
}

quint16 TFileTransfers::directServerPort() const
{
    return m_direct->port();
}

bool TFileTransfers::HandleLink(const QString &href)
{
    auto after = [&](const QString &prefix) { return href.mid(prefix.size()); };
    // The prefixes match the links built in StartTransfer, ReceiveInvite and showRunning,
    // including the lower-case "TFdecline_".
    if (href.startsWith(QLatin1String("TFAccept_")))
        AcceptTransfer(after(QStringLiteral("TFAccept_")));
    else if (href.startsWith(QLatin1String("TFdecline_")))
        DeclineTransfer(after(QStringLiteral("TFdecline_")));
    else if (href.startsWith(QLatin1String("TFCancel_")))
        CancelTransfer(after(QStringLiteral("TFCancel_")));
    else if (href.startsWith(QLatin1String("TFStop_")))
        InterruptTransfer(after(QStringLiteral("TFStop_")), ownId());
    else
        return false;
    return true;
}

// Marks the transfer started, which from now on blocks cancel, decline and resume states, and
// starts the idle check if it is not running.
void TFileTransfers::startClock(TTransmitFile *t)
{
    t->Started = true;
    t->StartTick.start();
    t->ElapsedMs = 0;
    t->LastShownMs = 0;
    t->LastActivityTick = tick();
    if (!CheckTimer.isActive()) {
        CheckTimer.setInterval(CheckIntervalMs);
        CheckTimer.start();
    }
}

bool TFileTransfers::AcceptTransfer(const QString &transferId)
{
    TTransmitFile *t = FindTransfer(transferId);
    if (!t || !t->Incoming || t->Started)
        return false;
    int started = 0;
    // Counts the transfers already started between the same two people; with two running, a third
    // is refused.
    for (TTransmitFile *o : std::as_const(m_list))
        started += o->Started && o->SenderId == t->SenderId && o->ReceiverId == t->ReceiverId ? 1 : 0;
    if (started >= 2) {
        notice(QStringLiteral("在其它文件或图片发送完毕之前，您不能接受新的文件传输邀请！"));
        return false;
    }
    const QString name = SafeFileName(t->FilePath);
    QString target;
    if (t->IsPicture) {
        const QString folder = ScreensFolder + QLatin1Char('/') + QString::number(t->SenderId);
        QDir().mkpath(folder);
        // A picture goes under Screens/<sender id> as "R" plus its name.
        target = folder + QStringLiteral("/R") + name;
    } else {
        QDir().mkpath(DownloadFolder);
        // After a refused folder the dialog opens somewhere else, as anotherSaveFolder picks.
        const QString folder =
            t->RefusedFolder.isEmpty() ? DownloadFolder : anotherSaveFolder(t->RefusedFolder, DownloadFolder);
        const QString suggested = QDir(folder).filePath(name);
        target = view ? view->askTransferTarget(*t, suggested) : suggested;
        // An empty target means the user cancelled; the lookup catches a transfer that ended while
        // the dialog was open.
        if (target.isEmpty() || !FindTransfer(transferId))
            return false;
    }
    t->TargetPath = target;
    if (!openReceiveFiles(t))
        return false;
    // The sink is added before the answer goes out, so direct chunks that follow the answer find
    // it.
    m_direct->addSink(*t, ownId());
    startClock(t);
    showRunning(t, QStringLiteral("准备接受文件..."));
    // The direct link listens from now on, while a transfer it serves runs.
    OpenDirectServer(t->Link->Local.ip);
    FileAnswerRecord answer;
    answer.addressee = t->SenderId;
    answer.accepted = true;
    answer.transferId = t->TransferId;
    answer.lan = t->Link->Local;
    answer.pub = t->Link->Public;
    t->Link->SendPacket(TransferCode::Answer, answer.encode(), true);
    // With nothing missing and no verdict to wait for, no chunk will ever come to finish the
    // receipt, so it finishes here.
    if (t->Missing == 0 && !t->AwaitVerdict) {
        // Nothing to wait for (an empty file, or a cache that holds it all).
        t->Completed = true;
        StartMove(t);
    }
    return true;
}

QString TFileTransfers::notePath(const TTransmitFile &t) const
{
    return QDir(CacheFolder).filePath(t.FileKey);
}

bool TFileTransfers::openReceiveFiles(TTransmitFile *t)
{
    const QString id = t->TransferId;
    QDir().mkpath(CacheFolder);
    const QString note = notePath(*t);
    const QString part = QFileInfo(t->TargetPath).absoluteDir().filePath(PartFileName(t->FileKey));
    const qint64 chunks = t->chunkCount();
    // Pictures keep no marks, so they are never resumed.
    const qint64 marks = t->IsPicture ? 0 : chunks;
    // What an earlier receipt of the file left is resumed when the user
    // wants it; a picture is received anew.
    CachedReceive earlier = ReadCachedReceive(note, marks);
    bool resume = false;
    // A resume is offered only when the earlier marks match the chunk count, and a Note also needs
    // its part file to still exist.
    if (!t->IsPicture && chunks > 0 && earlier.marks.size() == chunks &&
        (earlier.kind == CachedReceive::OlderCache || (earlier.kind == CachedReceive::Note && QFileInfo::exists(earlier.part)))) {
        resume = !view || view->askResumeTransfer(*t);
        if (!FindTransfer(id))
            return false;
    }
    // Marks are normalised to '0' or '1', so any other byte counts as missing.
    for (char &m : earlier.marks)
        m = m == '1' ? '1' : '0';
    // The older layout also grew a copy beside its target, mostly in the
    // download folder: the data now goes to one hidden file alone.
    if (earlier.kind == CachedReceive::OlderCache && QDir(DownloadFolder).filePath(PartFileName(t->FileKey)) != part)
        QFile::remove(QDir(DownloadFolder).filePath(PartFileName(t->FileKey)));
    // Resumed: the hidden file comes beside this target (wherever the
    // earlier one was), its marks kept. Otherwise what was there goes.
    int moveError = 0;
    // -1 means no resume; TakeCachedReceive reports a failed move through moveError.
    t->MarksAt = resume ? TakeCachedReceive(note, earlier, part, t->FileSize, &moveError) : -1;
    // Started is not yet set, so the offer stays acceptable, and the next accept opens away from
    // RefusedFolder.
    if (moveError != 0) {
        // What arrived stays where it is, for a folder with room for it; the offer stays open.
        t->RefusedFolder = QFileInfo(t->TargetPath).absolutePath();
        notice(heldNotMovedText(earlier, moveError));
        return false;
    }
    resume = t->MarksAt >= 0;
    // The earlier cache is dropped, and a fresh note with all chunks unmarked is written before
    // any part file exists.
    if (!resume) {
        if (earlier.kind != CachedReceive::None)
            DropCachedReceive(note);
        // The note first: a hidden file is never made that no note names.
        t->MarksAt = WriteReceiveNote(note, part, QByteArray(marks, '0'));
        if (t->MarksAt < 0) {
            if (view)
                view->transferError(QStringLiteral("无法创建缓存文件：") + note);
            return false;
        }
    }
    t->PartPath = part;
    t->Stream = std::make_unique<QFile>(part);
    t->Marks = std::make_unique<QFile>(note);
    QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
    // Truncate only on a fresh start, so a resumed part keeps its data.
    if (!resume)
        mode |= QIODevice::Truncate;
    if (!t->Stream->open(mode) || (marks > 0 && !t->Marks->open(QIODevice::ReadWrite | QIODevice::Unbuffered))) {
        if (view)
            view->transferError(QStringLiteral("无法创建文件：") + t->TargetPath);
        t->Stream.reset();
        t->Marks.reset();
        DropCachedReceive(note);
        return false;
    }
    // For pictures the marks file is never opened, and is dropped.
    if (marks == 0)
        t->Marks.reset();
    if (!resume)
        return true;
    showState(t, QStringLiteral("准备接收文件（正在发送断点续传信息）..."));
    const QByteArray &states = earlier.marks;
    const qint64 held = states.count('1');
    t->HeldFromCache = QBitArray(int(chunks));
    for (qint64 i = 0; i < chunks; ++i) {
        if (states.at(i) == '1')
            t->HeldFromCache.setBit(int(i));
    }
    {
        QMutexLocker lock(&t->shared->mutex);
        t->shared->states = states;
    }
    t->Missing = chunks - held;
    t->shared->missing = t->Missing;
    // Held data counts as already shown, so it does not inflate the first speed reading.
    t->BytesAtLastShow = held * TransferChunkSize;
    // The states go out back to back; the sender starts on the missing
    // chunks at once, while the digest of the held data is worked out
    // beside the transfer and follows.
    TServerLink::Batch batch(chat.session.link);
    for (qint64 first = 0; first < chunks; first += FileResumeRecord::MaxStates) {
        const QByteArray piece = states.mid(first, std::min<qint64>(FileResumeRecord::MaxStates, chunks - first));
        t->Link->SendPacket(TransferCode::Resume, resumeRecord(*t, qint32(first), piece).encode(), true);
    }
    if (held > 0)
        sendHeldDigest(t, part, states);
    // The verdict is awaited only when some data is held, and completion waits on it.
    t->AwaitVerdict = held > 0;
    return true;
}

void TFileTransfers::sendHeldDigest(TTransmitFile *t, const QString &part, const QByteArray &states)
{
    const qint64 size = t->FileSize;
    auto digest = std::make_shared<QByteArray>();
    // The worker reads only copies of the path, states and size, plus the shared result, so
    // nothing of the transfer is touched off the main thread.
    QThread *worker = QThread::create([part, states, size, digest] {
        QFile held(part);
        if (held.open(QIODevice::ReadOnly))
            *digest = HeldChunksDigest(held, states, size, 0);
    });
    const QString id = t->TransferId;
    // Runs on the main thread once the worker ends, and finds the transfer again by id because it
    // may have ended meanwhile. The record goes out even if the part could not be read.
    connect(worker, &QThread::finished, this, [this, worker, id, digest] {
        worker->deleteLater();
        TTransmitFile *t = FindTransfer(id);
        if (!t || !t->Link)
            return;
        const QByteArray key = digest->isEmpty() ? QByteArray(16, '\0') : *digest;
        t->Link->SendPacket(TransferCode::Resume, resumeRecord(*t, FileResumeRecord::DigestIndex, key).encode(), true);
    });
    worker->start();
}

void TFileTransfers::ReceiveAnswer(const QByteArray &record)
{
    const FileAnswerRecord r = FileAnswerRecord::decode(record);
    TTransmitFile *t = FindTransfer(r.transferId);
    if (!t || t->Incoming || t->Started || r.addressee != ownId())
        return;
    t->ReceiverLan = r.lan;
    // The peer endpoints are set only when punching is on and the answer carries an endpoint.
    if (PeerPunch && (r.lan.known() || r.pub.known()))
        t->Link->SetPeerEndpoints(r.lan, r.pub);
    // A decline ends the offer; take comes before the view is told, as in every end path.
    if (!r.accepted) {
        auto owned = take(t);
        showStopped(t, QStringLiteral("对方拒绝接受此文件"), QStringLiteral("已被拒绝"),
                    t->ReceiverName + QStringLiteral(" 拒绝接受文件：") + t->fileName());
        release(std::move(owned), QStringLiteral("decline"));
        return;
    }
    startClock(t);
    // StartTime is the accept time; it is used for the history report in CompleteTransfer.
    t->StartTime = QDateTime::currentDateTime();
    showRunning(t, QStringLiteral("准备发送文件..."));
    StartSending(t);
}

void TFileTransfers::StartSending(TTransmitFile *t)
{
    // The pointer is kept so release can ask the thread to stop.
    auto *sender = new TSendFile(*this, *t);
    t->SendThread = sender;
    sender->start();
}

void TFileTransfers::ReceiveResume(const QByteArray &record)
{
    const FileResumeRecord r = FileResumeRecord::decode(record);
    TTransmitFile *t = FindTransfer(r.transferId);
    // Only the other side of this transfer is heard.
    if (!t || r.addressee != ownId() || r.from != t->otherId(ownId()))
        return;
    const qint64 chunks = t->chunkCount();
    if (t->Incoming) {
        // The sender's verdict on the data held from an earlier run.
        if (r.first != FileResumeRecord::VerdictIndex || !t->AwaitVerdict)
            return;
        t->AwaitVerdict = false;
        // A non-zero count is a mismatch. Chunks still marked held and '1' go back to missing, in
        // the shared states and in the marks file. For example, with 10 held, 3 of them received
        // anew since the resume (takeChunk clears their bits) and Missing at 0, Missing becomes 7.
        if (r.count != 0) {
            QMutexLocker lock(&t->shared->mutex);
            for (qint64 i = 0; i < chunks; ++i) {
                if (!t->HeldFromCache.testBit(int(i)) || t->shared->states.at(i) != '1')
                    continue;
                t->shared->states[i] = '0';
                ++t->Missing;
                if (t->Marks && t->Marks->seek(t->MarksAt + i))
                    t->Marks->write("0", 1);
            }
            t->BytesAtLastShow = 0;
        }
        // Cleared either way, so a later verdict record changes nothing.
        t->HeldFromCache.fill(false);
        if (t->Missing == 0 && !t->Completed) {
            t->Completed = true;
            StartMove(t);
        }
        return;
    }
    if (r.first == FileResumeRecord::DigestIndex) {
        // It may come once the chunks already flow: the sending thread looks for it.
        QMutexLocker lock(&t->shared->mutex);
        if (t->shared->remoteDigest.isEmpty())
            t->shared->remoteDigest = r.states.left(16);
        return;
    }
    // States count only before the sending thread starts.
    if (t->Started)
        return;
    // States beyond the file are never taken.
    if (r.first < 0 || r.count <= 0 || r.first + qint64(r.count) > chunks)
        return;
    if (t->ResumeStates.size() != chunks)
        t->ResumeStates = QByteArray(chunks, '0');
    for (int i = 0; i < r.count; ++i)
        t->ResumeStates[r.first + i] = r.states.at(i) == '1' ? '1' : '0';
    showState(t, QStringLiteral("准备发送文件（正在接收断点续传信息）..."));
}

void TFileTransfers::sendVerdict(const QString &transferId, bool match)
{
    TTransmitFile *t = FindTransfer(transferId);
    if (!t)
        return;
    FileResumeRecord v = resumeRecord(*t, FileResumeRecord::VerdictIndex, QByteArray());
    // Count 0 means the digests matched and 1 means they did not, as ReceiveResume reads it on the
    // receiver.
    v.count = match ? 0 : 1;
    t->Link->SendPacket(TransferCode::Resume, v.encode(), true);
    if (match) {
        // The sending thread has marked the held chunks: they count as arrived.
        QMutexLocker lock(&t->shared->mutex);
        // The difference between the old and new missing count is added to BytesAtLastShow, so
        // held chunks are not counted as speed: with Missing at 100 and 40 '0' states left, 60
        // chunks' worth is added.
        const qint64 missing = t->shared->states.count('0');
        t->BytesAtLastShow += (t->Missing - missing) * TransferChunkSize;
        t->Missing = missing;
        t->shared->missing = missing;
    }
}

// A repeated or out-of-range index changes nothing, so duplicate chunks and acknowledgements do
// not count twice.
void TFileTransfers::markArrived(TTransmitFile *t, qint64 index)
{
    QMutexLocker lock(&t->shared->mutex);
    if (index < 0 || index >= t->shared->states.size() || t->shared->states.at(index) == '1')
        return;
    t->shared->states[index] = '1';
    --t->Missing;
    t->shared->missing = t->Missing;
}

void TFileTransfers::ReceiveChunk(const QByteArray &record)
{
    // The digests are checked many at a time: a chunk waits for those that
    // arrived with it, at most until what has arrived has all been taken.
    m_unchecked.append(record);
    // A full batch is checked at once; otherwise one queued flushAll per event-loop turn checks
    // whatever has gathered.
    if (m_unchecked.size() >= UncheckedBatch) {
        checkChunks();
    } else if (!m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &TFileTransfers::flushAll, Qt::QueuedConnection);
    }
}

void TFileTransfers::checkChunks()
{
    const QList<QByteArray> chunks = std::exchange(m_unchecked, {});
    const qsizetype n = chunks.size();
    if (n == 0)
        return;
    QVarLengthArray<QByteArray, UncheckedBatch> records(n);
    QVarLengthArray<QByteArrayView, UncheckedBatch> views(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArray &r = chunks.at(i);
        // Short records are padded to the full size, so every offset read later lies within the
        // buffer.
        records[i] = r.size() >= FileChunkRecord::Size ? r : Wire::Sized(r, FileChunkRecord::Size);
        views[i] = FileChunkRecord::dataOf(records[i].constData());
    }
    QByteArray digests(16 * n, Qt::Uninitialized);
    // One call digests every chunk in the batch, with 16 bytes of output per chunk.
    Md5Many(views.constData(), n, digests.data(), 2);
    for (qsizetype i = 0; i < n; ++i) {
        // A damaged chunk is not taken: the sender repeats it.
        if (!views[i].isNull() && std::memcmp(digests.constData() + 16 * i, records[i].constData() + 1380, 16) == 0)
            takeChunk(records[i].constData(), nullptr);
    }
    // Must come before records goes out of scope: takeChunk keeps views into these buffers until
    // the run is written.
    flushTaken();
}

TTransmitFile *TFileTransfers::transferOfRecord(const char *record, int at, QByteArray &lastId, TTransmitFile *&last) const
{
    // Records come in runs of one transfer: the id's bytes as the last one
    // wrote them find it again without reading the id anew.
    const QByteArrayView idBytes(record + at, 81);
    // If the last lookup found nothing, last is null, so the next record looks the id up again.
    if (last && idBytes == QByteArrayView(lastId))
        return last;
    last = FindTransfer(Wire::ShortString(idBytes, 0, 80));
    lastId = idBytes.toByteArray();
    return last;
}

void TFileTransfers::takeChunk(const char *record, DirectConnection *direct, bool stored)
{
    TTransmitFile *t = transferOfRecord(record, 4, m_lastChunkId, m_lastChunkTransfer);
    // Dropped unless it is addressed to us for an accepted incoming transfer that is not complete,
    // has not hit a full disk and has an open part file.
    if (!t || !t->Incoming || !t->Started || t->Completed || t->DiskFull || qFromLittleEndian<qint32>(record) != ownId() ||
        !t->Stream)
        return;
    struct {
        qint64 position;
        qint32 count;
        qint64 stamp;
        const char *data;
    } const c{qFromLittleEndian<qint64>(record + 88), qFromLittleEndian<qint32>(record + 96),
              qFromLittleEndian<qint64>(record + 1400), record + 100};
    // By the direct link only from an address the sender gave.
    if (direct) {
        const QString *origin = m_direct->originOf(direct);
        if (!origin || (*origin != t->SenderLan.ip && *origin != t->SenderPublic.ip))
            return;
    }
    // wholeAt rejects positions and counts that do not fit the file's chunks.
    if (!FileChunkRecord::wholeAt(c.position, c.count, t->FileSize))
        return;
    ++chunksReceived;
    t->LastActivityTick = tick();
    // A chunk that does not continue the pending run, or that differs in being already stored,
    // first writes that run out. For example, with a run at 0 of 3C, a chunk at 3C joins it, while
    // one at 5C flushes it. If that write fails, this chunk is dropped and the sender repeats it.
    const qint64 index = c.position / TransferChunkSize;
    // Chunks are written in runs: one write for the data of a run, one for its marks.
    // Data a digest thread has stored already needs only its marks.
    if (t->PendingStart >= 0 && (t->PendingStart + t->PendingBytes != c.position || t->PendingStored != stored) &&
        !flushTransfer(t, true))
        return;
    if (t->PendingStart < 0) {
        t->PendingStart = c.position;
        t->PendingStored = stored;
    }
    // Only a view is kept; the record's buffer must live until the run is flushed.
    if (!stored)
        t->PendingParts.append(QByteArrayView(c.data, c.count));
    t->PendingBytes += c.count;
    t->LastChunkEnd = c.position + c.count;
    t->ElapsedMs = t->StartTick.elapsed();
    // Arriving anew, the chunk no longer depends on the verdict about held data.
    if (!t->HeldFromCache.isEmpty())
        t->HeldFromCache.clearBit(int(index));
    markArrived(t, index);
    if (t->ElapsedMs - t->LastShownMs > 250)
        ShowTransferProgress(t);
    // The last chunk gets no acknowledgement; the sender learns of the end from the Complete
    // record that StartMove sends.
    if (t->Missing == 0 && !t->AwaitVerdict) {
        if (!flushTransfer(t, true))
            return;
        t->Completed = true;
        StartMove(t);
        return;
    }
    // The acknowledgement: the transfer's own head, then the end and the echoed counter.
    if (t->AckHead.isEmpty()) {
        FileAckRecord head;
        head.addressee = t->SenderId;
        head.transferId = t->TransferId;
        t->AckHead = Frame(TransferCode::Ack, head.encode()).left(1 + 88);
    }
    // Acks are grouped by the connection they go back by, starting a new group whenever it
    // changes.
    if (t->PendingAcks.isEmpty() || t->PendingAcks.constLast().direct != direct)
        t->PendingAcks.append(TTransmitFile::PendingAck{direct, QByteArray()});
    QByteArray &frames = t->PendingAcks.last().frames;
    const qsizetype at = frames.size();
    frames.append(t->AckHead);
    frames.resize(at + 1 + FileAckRecord::Size);
    // Each ack carries the end of the newest chunk and echoes the chunk's counter, so the sender
    // can measure the echo time.
    qToLittleEndian<qint64>(t->LastChunkEnd, frames.data() + at + 1 + 88);
    qToLittleEndian<qint64>(c.stamp, frames.data() + at + 1 + 96);
    // The rest is written once what arrived with it has all been taken (by the caller).
    if (t->PendingBytes >= (256 << 10))
        flushTransfer(t, true);
}

void TFileTransfers::flushAll()
{
    // Cleared first, so a chunk that arrives during the flush schedules a new one.
    m_flushScheduled = false;
    checkChunks();
    flushTaken();
}

void TFileTransfers::flushTaken()
{
    for (TTransmitFile *t : std::as_const(m_list)) {
        if (t->PendingStart >= 0 || !t->PendingAcks.isEmpty())
            flushTransfer(t, true);
    }
}

bool TFileTransfers::flushTransfer(TTransmitFile *t, bool acks)
{
    bool ok = true;
    if (t->PendingStart >= 0 && t->PendingBytes > 0) {
        const qint64 first = t->PendingStart / TransferChunkSize;
        // The run covers count chunks from first, rounded up over its bytes.
        const qint64 count = TransferChunkCount(t->PendingBytes);
        // A digest thread has written the data and the marks of stored chunks.
        const int fd = t->Stream ? t->Stream->handle() : -1;
        int error = 0;
        // Data that is already stored only had its marks to write, which are also done, so nothing
        // is written here.
        if (!t->PendingStored) {
            error = fd < 0 || t->PendingParts.isEmpty()
                        ? EBADF
                        : WritePartRun(fd, t->Marks ? t->Marks->handle() : -1, t->MarksAt, t->PendingStart,
                                       t->PendingParts.constData(), t->PendingParts.size());
        }
        ok = error == 0;
        // The run's chunks go back to missing, and the acks are dropped below, so the sender
        // repeats them.
        if (!ok) {
            // Not stored: missing again, and not acknowledged, so the sender repeats them.
            QMutexLocker lock(&t->shared->mutex);
            for (qint64 i = first; i < first + count && i < t->shared->states.size(); ++i) {
                if (t->shared->states.at(i) == '1') {
                    t->shared->states[i] = '0';
                    ++t->Missing;
                }
            }
            t->shared->missing = t->Missing;
            t->Completed = false;
        }
        // Ended by a queued call found by id, because the caller is still using t.
        if ((error == ENOSPC || error == EDQUOT) && !t->DiskFull) {
            // A full disk takes nothing more: the receive ends (once the
            // caller is done with the transfer) instead of waiting for room.
            t->DiskFull = true;
            m_direct->removeSink(*t);
            QMetaObject::invokeMethod(
                this,
                [this, id = t->TransferId] {
                    if (TTransmitFile *full = FindTransfer(id))
                        DiskFullTransfer(full);
                },
                Qt::QueuedConnection);
        }
    }
    t->PendingParts.resize(0); // its room serves the next run
    t->PendingStart = -1;
    t->PendingBytes = 0;
    // A failed write or a call without acks drops the acks, so nothing unstored is acknowledged.
    if (!ok || !acks) {
        t->PendingAcks.clear();
        return ok;
    }
    TServerLink::Batch batch(chat.session.link);
    const QList<TTransmitFile::PendingAck> pending = std::exchange(t->PendingAcks, {});
    // A direct connection that is still open gets its whole group in one write; otherwise each ack
    // goes singly by the peer link, skipping its code byte, which SendPacket adds again.
    for (const TTransmitFile::PendingAck &a : pending) {
        // Back by the direct link they came by, in one write; else by the peer link.
        if (a.direct && a.direct->isOpen()) {
            a.direct->write(a.frames);
            continue;
        }
        for (qsizetype at = 0; t->Link && at + 1 + FileAckRecord::Size <= a.frames.size(); at += 1 + FileAckRecord::Size)
            t->Link->SendPacket(TransferCode::Ack, a.frames.mid(at + 1, FileAckRecord::Size));
    }
    return true;
}

void TFileTransfers::ReceiveAck(const QByteArray &record)
{
    // Short records are padded, as with chunks.
    if (record.size() < FileAckRecord::Size)
        return ReceiveAck(Wire::Sized(record, FileAckRecord::Size));
    ReceiveAck(record.constData());
}

void TFileTransfers::ReceiveAck(const char *record)
{
    TTransmitFile *t = transferOfRecord(record, 4, m_lastAckId, m_lastAckTransfer);
    if (!t || t->Incoming || !t->Started || t->Completed || qFromLittleEndian<qint32>(record) != ownId())
        return;
    struct {
        qint64 end, stamp;
    } const a{qFromLittleEndian<qint64>(record + 88), qFromLittleEndian<qint64>(record + 96)};
    // An end outside the file is ignored.
    if (a.end <= 0 || a.end > t->FileSize)
        return;
    const qint64 echo = TransferCounterNs() - a.stamp;
    // Echoes from 0 up to under 60 s set the pace to a tenth of the echo: a 30 ms echo gives a 3
    // ms pace (3,000,000 ns).
    if (echo >= 0 && echo < 60LL * 1000000000)
        t->shared->paceNs = echo / 10;
    t->LastActivityTick = tick();
    t->ElapsedMs = t->StartTick.elapsed();
    t->LastChunkEnd = a.end;
    // Marks the chunk holding the last byte: with ends of 3C, or 2.5C for the short last chunk of
    // a 2.5C file, both give index 2.
    markArrived(t, (a.end - 1) / TransferChunkSize);
    if (t->ElapsedMs - t->LastShownMs > 250)
        ShowTransferProgress(t);
}

void TFileTransfers::ShowTransferProgress(TTransmitFile *t)
{
    if (t->IsPicture || t->ElapsedMs <= 0 || t->FileSize <= 0)
        return;
    const qint64 done = t->doneBytes();
    // The speed is the bytes since the last update over the time since it: 1,000,000 bytes in 500
    // ms gives 2,000,000 per second, shown as "2.0M/秒".
    t->Percent = int(done * 100 / t->FileSize);
    const double seconds = double(t->ElapsedMs - t->LastShownMs) / 1000.0;
    t->Speed = seconds > 0 ? qRound64(double(done - t->BytesAtLastShow) / seconds) : 0;
    t->LastShownMs = t->ElapsedMs;
    t->BytesAtLastShow = done;
    // The units switch on LastChunkEnd, not on the count shown: bytes below 1001, K above.
    const QString remaining = t->FileSize - t->LastChunkEnd < 1001 ? QString::number(t->FileSize - done) + QStringLiteral(" 字节")
                                                                   : QString::number((t->FileSize - done) / 1024) + QStringLiteral(" K");
    const QString doneText = t->LastChunkEnd < 1001 ? QString::number(done) + QStringLiteral(" 字节")
                                                    : QString::number(done / 1024) + QStringLiteral(" K");
    t->PercentText = QStringLiteral("已传输 ") + doneText + QStringLiteral("，剩余 ") + remaining + QStringLiteral("，速度 ") +
                     SpeedText(t->Speed);
    update(t);
}

void TFileTransfers::StartMove(TTransmitFile *t)
{
    // The Moving flag ensures one move per transfer, and the idle check skips a moving transfer.
    if (t->Moving)
        return;
    // On a failed write Moving stays unset and the chunks are missing again, so their repeats can
    // finish the receipt.
    if (t->PendingStart >= 0 && !flushTransfer(t, true))
        return; // the chunks that could not be stored are missing again
    t->Moving = true;
    m_direct->removeSink(*t);
    if (t->Stream)
        t->Stream->close();
    if (t->Marks)
        t->Marks->close();
    showState(t, QStringLiteral("传输完毕（正在移动文件...）"));
    const QString note = notePath(*t);
    auto ok = std::make_shared<bool>(false);
    // The data is all in the hidden file: it takes the target's name.
    QThread *mover = QThread::create([part = t->PartPath, size = t->FileSize, target = t->TargetPath, ok] {
        *ok = FinishPart(part, size, target);
    });
    const QString id = t->TransferId;
    // Runs on the main thread; the note goes on success even if the transfer has ended meanwhile.
    connect(mover, &QThread::finished, this, [this, mover, id, ok, note] {
        mover->deleteLater();
        if (*ok)
            QFile::remove(note);
        TTransmitFile *t = FindTransfer(id);
        if (!t)
            return;
        // A picture must be a picture, whatever its name says.
        if (*ok && t->IsPicture && QImageReader(t->TargetPath).format().isEmpty()) {
            QFile::remove(t->TargetPath);
            *ok = false;
        }
        // Any failure ends the transfer without telling the sender.
        if (!*ok) {
            FailTransfer(t);
            return;
        }
        // The sender hears of the completion once the file is in place.
        FileEndRecord done;
        done.addressee = t->SenderId;
        done.other = t->ReceiverId;
        done.transferId = t->TransferId;
        t->Link->SendPacket(TransferCode::Complete, done.encode(), true);
        CompleteTransfer(t);
    });
    mover->start();
}

void TFileTransfers::CompleteTransfer(TTransmitFile *t)
{
    // Taken first; the transfer stays readable through owned until release.
    auto owned = take(t);
    if (!t->IsPicture) {
        t->Percent = 100;
        t->PercentText = QStringLiteral("已完成");
        if (t->Incoming) {
            const QString folder = QFileInfo(t->TargetPath).absolutePath();
            t->ActionHtml = coloured(QStringLiteral("文件接受完毕"), NoticeColour) + QStringLiteral("　") +
                            LinkHtml(QStringLiteral("about:blankFile://_") + folder, QStringLiteral("打开所在文件夹"),
                                 QStringLiteral("打开所在文件夹"));
            update(t);
            line(t, QStringLiteral("<img src=\"%1\"> ").arg(picture(QStringLiteral("File.gif")).toHtmlEscaped()) +
                        coloured(QStringLiteral("您成功的从 ") + t->SenderName + QStringLiteral(" 处接收了 "), NoticeColour) +
                        QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg((QStringLiteral("about:blankFile://_") + t->TargetPath).toHtmlEscaped(),
                                 t->TargetPath.toHtmlEscaped()));
        } else {
            t->ActionHtml = coloured(QStringLiteral("文件发送完毕"), NoticeColour);
            update(t);
            line(t, QStringLiteral("<img src=\"%1\"> ").arg(picture(QStringLiteral("File.gif")).toHtmlEscaped()) +
                        coloured(QStringLiteral("文件 ") + t->fileName() + QStringLiteral(" 发送完毕"), NoticeColour));
        }
    } else if (t->Incoming) {
        t->ImageSource = t->TargetPath;
        update(t);
    }
    // Every completed receipt, picture or file, is recorded in m_received.
    if (t->Incoming)
        m_received.append(t->TargetPath);
    if (!t->Incoming && chat.session.ReportTransfers) {
        chat.session.SendHistory(t->ReceiverId, t->SenderId,
                                 qint32(t->StartTime.msecsTo(QDateTime::currentDateTime())), t->StartTime,
                                 qint32(t->FileSize & 0xFFFFFFFF), t->WireName, '1');
    }
    release(std::move(owned), QStringLiteral("complete"));
}

void TFileTransfers::InterruptTransfer(const QString &transferId, qint32 interrupter, quint8 reason)
{
    TTransmitFile *t = FindTransfer(transferId);
    if (!t)
        return;
    auto owned = take(t);
    // Only our own interruption is sent to the other side; one we hear of only changes the
    // display.
    const bool own = interrupter == ownId();
    if (own)
        showStopped(t, QStringLiteral("您中断了此文件的传输"), QStringLiteral("已中断"));
    else if (reason == FileEndRecord::DiskFull)
        showStopped(t, QStringLiteral("对方磁盘已满，文件传输已中断"), QStringLiteral("已中断"),
                    nicknameOf(interrupter) + QStringLiteral(" 的磁盘已满，未能接收文件：") + t->fileName());
    else
        showStopped(t, QStringLiteral("对方中断了此文件的传输"), QStringLiteral("已中断"),
                    nicknameOf(interrupter) + QStringLiteral(" 中断了传输文件：") + t->fileName());
    if (own) {
        FileEndRecord r;
        r.addressee = t->otherId(ownId());
        r.other = ownId();
        r.transferId = t->TransferId;
        t->Link->SendPacket(TransferCode::Interrupt, r.encode(), true);
    }
    release(std::move(owned), QStringLiteral("interrupt"));
}

void TFileTransfers::CancelTransfer(const QString &transferId)
{
    TTransmitFile *t = FindTransfer(transferId);
    // Only an outgoing offer not yet accepted can be cancelled.
    if (!t || t->Incoming || t->Started)
        return;
    auto owned = take(t);
    showStopped(t, QStringLiteral("您已取消发送此文件"), QStringLiteral("已取消"));
    FileCancelRecord r{t->ReceiverId, t->TransferId};
    t->Link->SendPacket(TransferCode::Cancel, r.encode(), true);
    release(std::move(owned), QStringLiteral("cancel"));
}

void TFileTransfers::DeclineTransfer(const QString &transferId)
{
    TTransmitFile *t = FindTransfer(transferId);
    // Only an incoming offer not yet accepted can be declined.
    if (!t || !t->Incoming || t->Started)
        return;
    auto owned = take(t);
    showStopped(t, QStringLiteral("您已拒绝接受此文件"), QStringLiteral("已拒绝"));
    FileAnswerRecord r;
    r.addressee = t->SenderId;
    r.accepted = false;
    r.transferId = t->TransferId;
    t->Link->SendPacket(TransferCode::Answer, r.encode(), true);
    release(std::move(owned), QStringLiteral("decline"));
}

void TFileTransfers::DiskFullTransfer(TTransmitFile *t)
{
    auto owned = take(t);
    // What arrived is what filled the disk: it goes, and the room with it.
    DropCachedReceive(notePath(*t));
    showStopped(t, QStringLiteral("磁盘已满，文件接收已停止"), QStringLiteral("已停止"),
                QStringLiteral("磁盘已满，未能接收文件：") + t->fileName());
    // The sender stops at once, told why.
    FileEndRecord r;
    r.addressee = t->SenderId;
    r.other = ownId();
    r.transferId = t->TransferId;
    r.reason = FileEndRecord::DiskFull;
    t->Link->SendPacket(TransferCode::Interrupt, r.encode(), true);
    release(std::move(owned), QStringLiteral("diskfull"));
}

void TFileTransfers::FailTransfer(TTransmitFile *t)
{
    // Nothing is sent to the other side; it stops on its own idle check.
    auto owned = take(t);
    showStopped(t, QStringLiteral("传输过程中发生错误"), QStringLiteral("已停止"),
                QStringLiteral("文件：") + t->fileName() + QStringLiteral(" 传输失败！"));
    release(std::move(owned), QStringLiteral("fail"));
}

void TFileTransfers::EndTransferOnClose(const ParticipantBlock &block)
{
    // A copy, since each end removes from m_list; started transfers are interrupted, while pending
    // ones are declined or cancelled depending on their side.
    const QList<TTransmitFile *> all = m_list;
    for (TTransmitFile *t : all) {
        if (!m_list.contains(t) || !t->Block.sameConversation(block))
            continue;
        if (t->Started)
            InterruptTransfer(t->TransferId, ownId());
        else if (t->Incoming)
            DeclineTransfer(t->TransferId);
        else
            CancelTransfer(t->TransferId);
    }
}

int TFileTransfers::CountOfConversation(const ParticipantBlock &block) const
{
    int n = 0;
    for (const TTransmitFile *t : m_list)
        n += t->Block.sameConversation(block) ? 1 : 0;
    return n;
}

void TFileTransfers::EndTransferOfUser(qint32 userId)
{
    const QList<TTransmitFile *> all = m_list;
    for (TTransmitFile *t : all) {
        if (!m_list.contains(t) || t->otherId(ownId()) != userId)
            continue;
        // Passing the user as interrupter shows it as the other side's interruption and sends
        // nothing; a pending incoming offer is dropped without an answer.
        if (t->Started) {
            InterruptTransfer(t->TransferId, userId);
        } else if (t->Incoming) {
            auto owned = take(t);
            showStopped(t, QStringLiteral("对方已取消发送此文件"), QStringLiteral("已取消"));
            release(std::move(owned), QStringLiteral("cancel"));
        } else {
            CancelTransfer(t->TransferId);
        }
    }
}

void TFileTransfers::TimeCheckTransmitFileError()
{
    if (m_list.isEmpty()) {
        CheckTimer.stop();
        return;
    }
    const quint32 now = tick();
    const QList<TTransmitFile *> all = m_list;
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        TTransmitFile *t = all.at(i);
        if (!m_list.contains(t) || !t->Started || t->Moving)
            continue;
        const quint32 idle = now - t->LastActivityTick;
        if (idle > quint32(3 * CheckIntervalMs)) {
            FailTransfer(t);
        } else if (idle > quint32(CheckIntervalMs)) {
            t->Link->Relayed = true;
            t->shared->relayOnly = true;
        }
    }
}
