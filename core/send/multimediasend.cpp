#include "send/multimediasend.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "messagebox.h"
#include "send/lostanswer.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "data/textroutines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {


QString success(const QString &word) { return QLatin1Char('#') + word + QStringLiteral("#SUC#<EOF>"); }
QString failure(const QString &word) { return QLatin1Char('#') + word + QStringLiteral("#ERR#<EOF>"); }

// Bytes as kilobytes to a tenth: "0.9" for 900 bytes, so that the upload's
// label moves as its bar does (whole kilobytes said 0 of a file's first 1023).
QString KiloBytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

// A new kept connection: the old one (if any) goes first.
bool relogin()
{
    GatewayClose();
    QString reply;
    GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
    if (reply == QLatin1String("OK"))
        return true;
    GatewayClose();
    return false;
}

QString kept(const QString &command, int blockLength = 0, const char *block = nullptr)
{
    QString reply;
    if (!command.isEmpty())
        GatewayRequest(command, true, false, true, false, blockLength, block, reply);
    return reply;
}

QStringList stagedNumbers()
{
    QStringList numbers;
    QSqlQuery q(DataModule1->ADOConnection1());
    if (q.exec(QStringLiteral("select phone from tempMobileAll order by rowid")))
        while (q.next())
            numbers << q.value(0).toString();
    return numbers;
}

class MediaSend {
public:
    explicit MediaSend(const TMediaSendJob &job) : m_job(job), m_words(MediaWords(job.Kind)) {}
    TMediaResult run();

private:
    bool upload(ProgressView *progress, bool *stopped);
    void submit(const QString &id);
    // The fields of a batch command for the message id, its numbers empty,
    // and the batches of the numbers for it.
    QStringList batchFields(const QString &id) const;
    QList<int> plan(const QString &id) const;

    const TMediaSendJob &m_job;
    const TMediaWords &m_words;
    QStringList m_numbers;
    TMediaResult m_result;
    qint64 m_confirmedUnits = 0;
    bool m_othersCorrected = false; // the look before the summary settled another send's batch as taken
};

TMediaResult MediaSend::run()
{
    if (SystemBusy) {
        MsgBox::Show(QStringLiteral("系统正在发送，请稍后再试！"));
        return m_result;
    }
    // The multimedia commands go over a kept socket connection only: in
    // HTTP mode (which the senders' own openers refuse already) nothing is sent.
    if (HttpMode) {
        MsgBox::Show(QStringLiteral("HTTP协议不支持该功能，请在“设置-》网络设置”中选择“服务器1、服务器2、服务器4”"),
                     QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, m_job.Window);
        return m_result;
    }
    const TSendScope send;
    // A send whose record the disk did not take left its journal: it is
    // recorded first. Nothing goes out that could not be recorded now.
    RecoverSendJournal();
    if (!SendRecordsWritable(true))
        return m_result;
    // The numbers an earlier send the disk stopped carried out leave the
    // list first, and so do those it kept that are no longer failed in its
    // records, which this send takes over (sendstop.h).
    struct ResumeScope {
        ~ResumeScope() { ResumedRecords.clear(); }
    } resume;
    QString reason;
    int settled = 0;
    if (SettleSentRecipients(m_job.Window, &reason) < 0 || (settled = ResumeStoppedSend(m_job.Window, &reason)) < 0) {
        MsgBox::Show(QStringLiteral("操作失败\n") + reason);
        return m_result;
    }
    if (settled > 0)
        MsgBox::Show(StoppedRowsGoneText(settled), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                     m_job.Window);

    m_numbers = stagedNumbers();
    const int n = int(m_numbers.size());
    m_result.Total = n;

    // Fields go on the wire as they stand: one holding a separator would
    // change the command, so such a send is refused before anything goes out.
    for (const QString &field : m_job.AnnounceFields) {
        if (!IsSafeGatewayField(field)) {
            MsgBox::Show(QStringLiteral("内容不能包含“#args#”或“<EOF>”"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning,
                         m_job.Window);
            return m_result;
        }
    }
    for (const QString &number : m_numbers) {
        if (!IsSafeGatewayField(number) || number.contains(QLatin1Char(','))) {
            MsgBox::Show(QStringLiteral("号码不能包含“#args#”、“<EOF>”或“,”：") + number, QStringLiteral("提示"), MsgBox::Ok,
                         MsgBox::Warning, m_job.Window);
            return m_result;
        }
    }

    CurrentSmsRecord.MobileCount = n;
    CurrentSmsRecord.SmsId = m_job.DraftSmsId;
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsPhoneId = m_job.DraftPhoneId;

    if (!SendBalanceGate(MediaCost(m_job.Kind, n), m_job.Window))
        return m_result;
    EndSendWait();
    if (MsgBox::Show(QStringLiteral("确定是否发送?"), QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question,
                     m_job.Window) != MsgBox::IdOk)
        return m_result;

    // The numbers are in the send journal before anything goes out, with
    // room for the lines of as many batches as the longest id gives; the
    // record replaces the one whose failed rows this send sends again. A
    // send that ends before its batches leaves no journal.
    if (!BeginSendJournal(m_job.ContentText, m_numbers, qMax(0, CurrentSmsRecord.SmsId)) ||
        !JournalReserve(int(plan(QString(m_words.IdLength, QLatin1Char('0'))).size()))) {
        EndSendJournal();
        MsgBox::Show(SendStoppedText(SendJournalFile()), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning,
                     m_job.Window);
        return m_result;
    }
    struct JournalScope {
        bool open = true;
        ~JournalScope()
        {
            if (open)
                EndSendJournal();
        }
    } journal;

    // The kept connection and the announce.
    if (!relogin())
        return m_result;
    const QString announce = BuildGatewayCommand(m_words.Announce, QStringList{AccountSerial} + m_job.AnnounceFields);
    const QString reply = kept(announce);
    const QString id = MediaReplyId(m_words.Announce, reply, m_words.IdLength);
    if (id.isEmpty()) {
        GatewayClose();
        m_result.Outcome = TMediaOutcome::AnnounceFailed;
        return m_result;
    }
    m_result.Id = id;

    // The files.
    ProgressView *progress = Windows().EnsureSendProgressOf(m_job.Window);
    bool stopped = false;
    const bool uploaded = upload(progress, &stopped);
    Windows().FreeSendProgress();
    if (!uploaded) {
        GatewayClose();
        m_result.Outcome = stopped ? TMediaOutcome::UploadStopped : TMediaOutcome::UploadFailed;
        if (!stopped)
            MsgBox::Show(QStringLiteral("发送失败"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, m_job.Window);
        return m_result;
    }

    // The recipients, the record, the closing command. The journal is the
    // batches' from here on: submit ends it once the record is written.
    journal.open = false;
    SendSummary.clear();
    submit(id);
    if (!GatewayKept())
        relogin();
    const QString closing = kept(BuildGatewayCommand(m_words.Batch, {AccountSerial, id, QStringLiteral("-1")}));
    const QString shown = closing == success(m_words.Batch) || !SendSummary.isEmpty() ? SendSummary
                                                                                      : QStringLiteral("发送失败");
    if (!shown.isEmpty())
        MsgBox::Show(shown, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, m_job.Window);
    if (m_othersCorrected)
        TellBatchCorrected();
    GatewayClose();
    // A batch left in doubt is settled by the balance now, or as soon as
    // the gateway answers; records left in the journal are stored as soon
    // as the disk takes them.
    SettleUnconfirmedBatch(true);
    return m_result;
}

bool MediaSend::upload(ProgressView *progress, bool *stopped)
{
    qint64 bytes = 0;
    for (const TMediaUpload &file : m_job.Uploads)
        bytes += file.Data.size();
    const qint64 barEnd = m_job.BarStart + bytes;
    const qint64 labelTotal = m_job.BarTotal > 0 ? m_job.BarTotal : barEnd;
    if (progress) {
        progress->setCaption(m_words.Caption);
        progress->setText(m_job.UploadLabel);
        progress->ShowStopButton = true;
        progress->StopRequested = false;
        // From 0, so that the bar's share is the label's.
        progress->setRange(0, int(qMax<qint64>(1, barEnd)));
        progress->setValue(m_job.BarStart);
        progress->showView();
    }
    qint64 base = m_job.BarStart;
    QElapsedTimer shown;
    for (const TMediaUpload &file : m_job.Uploads) {
        const qint64 size = file.Data.size();
        const int blocks = MediaBlockCount(size);
        for (int number = 1; number <= blocks; ++number) {
            const qint64 offset = qint64(number - 1) * MediaBlockBytes;
            const QByteArray block = file.Data.mid(offset, MediaBlockBytes) + ToGbk(GatewayMark::Eof);
            QStringList fields{AccountSerial, m_result.Id};
            if (!file.WireName.isEmpty())
                fields << file.WireName;
            fields << QString::number(blocks) << QString::number(number) << QString::number(block.size());
            QString header = BuildGatewayCommand(file.Word, fields);
            if (header.isEmpty())
                return false;
            header.chop(GatewayMark::Eof.size());
            header += QStringLiteral("#args#");
            if (kept(header, int(block.size()), block.constData()) != success(file.Word))
                return false;
            const qint64 position = qMin(size, offset + MediaBlockBytes);
            if (progress && progress->ShouldStop()) {
                *stopped = true;
                return false;
            }
            // The window is updated (and its events run) every 50 ms and after
            // each file; a block between is shown when a wait for the gateway
            // begins. Kilobytes to a tenth, as the bar moves.
            if (!progress)
                continue;
            const QString text = QStringLiteral("发送附件进度: ") + KiloBytes(base + position) + QLatin1Char('/') +
                                 KiloBytes(labelTotal) + QStringLiteral(" KB");
            if (number < blocks && shown.isValid() && shown.elapsed() < 50) {
                progress->Note(int(base + position), text);
                continue;
            }
            shown.start();
            if (progress->ShouldStop() || !progress->Step(int(base + position), text)) {
                *stopped = true;
                return false;
            }
        }
        base += size;
    }
    return true;
}

void MediaSend::submit(const QString &id)
{
    const int n = int(m_numbers.size());
    ProgressView *progress = Windows().EnsureSendProgressOf(m_job.Window);
    if (progress) {
        progress->setCaption(m_words.Caption);
        progress->ShowStopButton = true;
        progress->StopRequested = false;
        progress->setRange(0, qMax(1, n));
        progress->showView();
    }
    RecipientCount = n;
    if (m_job.Window)
        Windows().SetWindowEnabled(m_job.Window, false);

    const QStringList fieldsEmpty = batchFields(id);
    int sent = 0;
    bool ok = true;
    QString stoppedBy; // the file the disk did not take before a batch
    TBatchInDoubt doubt; // the batch left in doubt, when one was
    int doubtFirst = -1;
    int doubtCount = 0;
    int first = 0;
    for (int size : plan(id)) {
        const QStringList batch = m_numbers.mid(first, size);
        QStringList fields = fieldsEmpty;
        fields[2] = batch.join(QLatin1Char(','));
        const QString command = BuildGatewayCommand(m_words.Batch, fields);
        // Nothing goes out that the disk may not record, or that the
        // journal does not hold first.
        if (!SendRoomLeft())
            stoppedBy = SendRecordsFile();
        else if (!JournalBatchOut(first, size))
            stoppedBy = SendJournalFile();
        if (!stoppedBy.isEmpty()) {
            ok = false;
            break;
        }
        first += size;

        QString reply;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            reply = kept(command);
            if (reply != GatewayMark::BareError && reply != failure(m_words.Batch))
                break;
            if (!relogin())
                break;
        }
        bool accepted = reply == success(m_words.Batch);
        bool inDoubt = false;
        if (reply.isEmpty()) {
            // No answer: it may have gone out. The balance decides; either
            // way a fresh connection carries on.
            // The summary tells of a batch nothing can judge, after one more look.
            const TLostAnswer charged = JudgeLostBatch(
                TLostBatch{qint64(StartBalance) - m_confirmedUnits, MediaCost(m_job.Kind, size), QString()},
                m_job.Window, true);
            accepted = charged == TLostAnswer::Taken;
            inDoubt = charged == TLostAnswer::CannotTell;
            if (accepted && !relogin())
                ok = false;
        }
        if (inDoubt) {
            // Its numbers stay apart from the plain failures until the
            // balance settles it.
            doubt = TBatchInDoubt{{}, qint64(StartBalance) - m_confirmedUnits, MediaCost(m_job.Kind, size), {}, 0, false};
            doubtFirst = first - size;
            doubtCount = size;
        } else if (!accepted) {
            JournalBatchRefused(first - size, size);
        }
        if (!accepted) {
            ok = false;
            break;
        }
        m_confirmedUnits += MediaCost(m_job.Kind, size);
        sent = qMin(n, sent + size);
        // A batch the gateway took is in the journal before the next one goes.
        if (!JournalBatchConfirmed(first - size, size)) {
            stoppedBy = SendJournalFile();
            ok = false;
        }
        if (!ok)
            break;
        if (!progress || progress->ShouldStop())
            break;
        progress->ProgressDone = sent;
        progress->ProgressTotal = n;
        if (!progress->Step(sent, QStringLiteral("发送进度: ") + QString::number(sent) + QLatin1Char('/') +
                                      QString::number(n)))
            break;
    }

    JournalSync();
    // A record that cannot be written (or that the disk has no room for)
    // leaves the journal to the next start or send, which records what the
    // gateway took. The numbers of a batch in doubt are kept apart in it,
    // and named for the balance to settle.
    QHash<QString, QString> failed;
    for (int i = sent; doubtFirst >= 0 && i < n; ++i)
        failed.insert(m_numbers.at(i),
                      i >= doubtFirst && i < doubtFirst + doubtCount ? InDoubtErrorCode() : QStringLiteral("0"));
    const bool recorded =
        SendRoomLeft() && SaveSmsRecord(sent, false, m_job.ContentText, true, doubtFirst >= 0 ? &failed : nullptr);
    // The batch left in doubt, looked at once more before the summary
    // counts it: what the balance can tell by now, the summary says.
    int inDoubt = doubtFirst >= 0 ? doubtCount : 0;
    if (recorded && doubtFirst >= 0) {
        doubt.RecordIds = {LastSavedRecordId};
        WriteBatchInDoubt(doubt);
        const TDoubtLook look = LookAgainAtOwnBatch(doubt.RecordIds, doubtCount);
        sent = qMin(n, sent + look.Taken);
        inDoubt = look.InDoubt;
        m_othersCorrected = look.Others;
    }
    if (recorded)
        EndSendJournal();

    if (m_job.Window) {
        Windows().SetWindowEnabled(m_job.Window, true);
        Windows().ShowWindow(m_job.Window);
    }
    Windows().FreeSendProgress();
    LastSentCount = sent;
    // When the disk stopped the send, the window keeps what it holds and
    // the numbers that did not go out; the user reads why and one
    // instruction for them.
    const bool unsent = sent < n;
    const bool disk = !stoppedBy.isEmpty() || !recorded;
    TSentRecipients wentOut;
    TSentRecipients unsentRows;
    const bool kept = disk && unsent && CollectSentRecipients(QString(), sent, &wentOut) &&
        CollectKeptRecipients(QString(), sent, &unsentRows);
    if (kept) {
        // The others keep their record (or its journal) for the next send.
        TStoppedRecords records;
        if (recorded)
            records.Records << LastSavedRecordId;
        else
            records.JournalKey = SendJournalKey();
        DropSentRecipients(std::move(wentOut), m_job.Window);
        KeepStoppedRecords(m_job.Window, records, std::move(unsentRows));
    } else {
        ForgetStoppedRecords(m_job.Window);
    }
    const QString trouble =
        SendTroubleText(stoppedBy, !recorded, unsent, kept ? TResendFrom::Window : TResendFrom::FailedRecords);
    SendSummary = SendSummaryText(sent, n, trouble, QStringLiteral("\r\n"), QString(), inDoubt);
    SummaryTaskName.clear();
    m_result.Outcome = kept ? TMediaOutcome::DiskStopped : TMediaOutcome::Submitted;
    m_result.RecordsPending = !recorded;
    m_result.Sent = sent;
    m_result.BatchesOk = ok;
}

QStringList MediaSend::batchFields(const QString &id) const
{
    QStringList fields{AccountSerial, id, QString()};
    if (!ScheduleArgs.isEmpty())
        fields << ScheduleArgs.mid(QStringLiteral("#args#").size());
    return fields;
}

QList<int> MediaSend::plan(const QString &id) const
{
    // Batches of BatchSize, each list small enough for the send buffer.
    const int budget = SendBufferSize - int(ToGbk(BuildGatewayCommand(m_words.Batch, batchFields(id))).size());
    return PlanBatches(m_numbers, BatchSize, budget);
}

} // namespace

const TMediaWords &MediaWords(TMediaKind kind)
{
    static const TMediaWords fax{QStringLiteral("SENDFAX1"), QStringLiteral("SENDFAX3"), 15, QStringLiteral("传真发送")};
    static const TMediaWords mail{QStringLiteral("SENDMAIL1"), QStringLiteral("SENDMAIL4"), 16,
                                  QStringLiteral("邮件发送")};
    static const TMediaWords voice{QStringLiteral("SENDYUYIN1"), QStringLiteral("SENDYUYIN3"), 16,
                                   QStringLiteral("语音发送")};
    static const TMediaWords mms{QStringLiteral("SENDMMS1"), QStringLiteral("SENDMMS3"), 15, QStringLiteral("彩信发送")};
    switch (kind) {
    case TMediaKind::Fax: return fax;
    case TMediaKind::Mail: return mail;
    case TMediaKind::Voice: return voice;
    case TMediaKind::Mms: break;
    }
    return mms;
}

qint64 MediaCost(TMediaKind kind, qint64 n)
{
    switch (kind) {
    case TMediaKind::Fax: return 20 * n;
    case TMediaKind::Mail: return n / 10 + (n % 10 ? 1 : 0);
    case TMediaKind::Voice: return 5 * n;
    case TMediaKind::Mms: break;
    }
    return MmsUnitsPerRecipient * n;
}

TMediaKind MediaKindOfClass(int recordClass)
{
    switch (recordClass) {
    case 2: return TMediaKind::Fax;
    case 3: return TMediaKind::Mail;
    case 4: return TMediaKind::Voice;
    default: return TMediaKind::Mms;
    }
}

int MediaBlockCount(qint64 size)
{
    return size <= 0 ? 0 : int((size + MediaBlockBytes - 1) / MediaBlockBytes);
}

QString MediaReplyId(const QString &word, const QString &reply, int maxLength)
{
    const QString prefix = QLatin1Char('#') + word + QStringLiteral("#SUC#");
    if (!reply.startsWith(prefix) || !reply.endsWith(GatewayMark::Eof))
        return QString();
    const QString id = reply.mid(prefix.size(), reply.size() - prefix.size() - GatewayMark::Eof.size());
    if (id.isEmpty() || id.size() > maxLength || !IsSafeGatewayField(id) || id.contains(QLatin1Char('#')))
        return QString();
    return id;
}

bool ReadUploadFile(const QString &path, qint64 maxBytes, const QString &tooLarge, QByteArray *data, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("附件打开失败");
        return false;
    }
    // The size is checked before anything is read into memory.
    if (maxBytes >= 0 && file.size() > maxBytes) {
        *error = tooLarge;
        return false;
    }
    *data = file.readAll();
    if (file.error() != QFileDevice::NoError || (maxBytes >= 0 && data->size() > maxBytes)) {
        *error = data->size() > maxBytes && maxBytes >= 0 ? tooLarge : QStringLiteral("附件打开失败");
        return false;
    }
    return true;
}

TMediaResult SendMultimedia(const TMediaSendJob &job)
{
    MediaSend send(job);
    return send.run();
}
