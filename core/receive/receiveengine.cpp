#include "receive/receiveengine.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "receive/autoreply.h"
#include "receive/receivedrecords.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "gbk.h"
#include "messagebox.h"
#include "ownerfiles.h"
#include "data/operationwindows.h"
#include "send/recordwriter.h"
#include "send/sendstate.h"
#include "data/settings.h"
#include "soundplayer.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

int ReceiveTotal = 0;
int ReceivedSoFar = 0;
bool AutoReceiveSilent = false;

namespace {

const QString NothingWaiting = QStringLiteral("#RECSMS#ERR#<EOF>");
// However large the announced total, a run never makes more requests.
constexpr int MaxRounds = 10000;

bool DecimalField(const QString &text, int *value)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
    const QString t = text.trimmed();
    if (!decimal.match(t).hasMatch())
        return false;
    *value = t.toInt();
    return true;
}

// The start of a message: "key|||sender|||", the key without "|", the
// sender a phone number (digits, perhaps a leading "+", at most 24 digits).
struct MessageHead {
    qsizetype length = -1; // of "key|||sender|||"; -1 when the text has no such start
    qsizetype keyLength = 0;
    qsizetype senderAt = 0;
    qsizetype senderLength = 0;
};

bool AsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

MessageHead HeadOf(QStringView text)
{
    MessageHead head;
    const QStringView bars = GatewayMark::FieldSeparator;
    const qsizetype key = text.indexOf(QLatin1Char('|'));
    if (key < 0 || !text.sliced(key).startsWith(bars))
        return head;
    const qsizetype senderAt = key + bars.size();
    qsizetype i = senderAt;
    if (i < text.size() && text[i] == QLatin1Char('+'))
        ++i;
    const qsizetype digitsAt = i;
    while (i < text.size() && AsciiDigit(text[i]))
        ++i;
    if (i == digitsAt || i - digitsAt > 24 || !text.sliced(i).startsWith(bars))
        return head;
    head.length = i + bars.size();
    head.keyLength = key;
    head.senderAt = senderAt;
    head.senderLength = i - senderAt;
    return head;
}

// Reads 1 to `most` digits at *at; -1 when there is none.
int TimeDigits(QStringView text, qsizetype *at, int most)
{
    int value = 0;
    int count = 0;
    while (*at < text.size() && count < most && AsciiDigit(text[*at])) {
        value = value * 10 + (text[*at].unicode() - '0');
        ++*at;
        ++count;
    }
    return count == 0 ? -1 : value;
}

// A time as the gateway writes it: "yyyy-M-d", "-" or "/" between the
// parts, perhaps followed by " H:m" or " H:m:s"; a real day and time of day.
bool TimeParses(QStringView text)
{
    qsizetype at = 0;
    const qsizetype yearAt = at;
    const int year = TimeDigits(text, &at, 4);
    if (at - yearAt != 4)
        return false;
    int parts[2] = {0, 0};
    for (int &part : parts) {
        if (at >= text.size() || (text[at] != QLatin1Char('-') && text[at] != QLatin1Char('/')))
            return false;
        ++at;
        part = TimeDigits(text, &at, 2);
        if (part < 0)
            return false;
    }
    if (!QDate(year, parts[0], parts[1]).isValid())
        return false;
    if (at == text.size())
        return true;
    if (text[at] != QLatin1Char(' '))
        return false;
    ++at;
    int clock[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == text.size() && i == 2)
                break;
            if (at >= text.size() || text[at] != QLatin1Char(':'))
                return false;
            ++at;
        }
        clock[i] = TimeDigits(text, &at, 2);
        if (clock[i] < 0)
            return false;
    }
    return at == text.size() && QTime(clock[0], clock[1], clock[2]).isValid();
}

// Where a message's "|||time" stands at the end of the text (a final line
// break allowed), -1 when there is none.
qsizetype TimeAt(QStringView text)
{
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const qsizetype bar = text.lastIndexOf(QLatin1Char('|'));
    if (bar < 2 || text[bar - 1] != QLatin1Char('|') || text[bar - 2] != QLatin1Char('|'))
        return -1;
    return TimeParses(text.sliced(bar + 1)) ? bar - 2 : -1;
}

// Where a piece holds a message's start (length of "key|||sender|||") and end
// (position of its "|||time"); -1 when it holds none.
struct PieceShape {
    qsizetype startLength = -1;
    qsizetype endAt = -1;
};

PieceShape ShapeOf(const QString &piece)
{
    return PieceShape{HeadOf(piece).length, TimeAt(piece)};
}

QString SenderOf(const QString &field)
{
    return field.startsWith(QLatin1String("86")) ? field.mid(2, 20) : field;
}

// A message item split at "|||" as it stands, for an item that does not have
// the shape of a message: stored with what could be read, never answered.
TReceivedMessage LooseMessage(const QString &item)
{
    TReceivedMessage m;
    const QStringList f = item.split(GatewayMark::FieldSeparator);
    m.SendTime = NowText();
    m.ServiceNo = f.value(0);
    if (f.size() >= 4) {
        m.MobilePhone = SenderOf(f.at(1));
        m.SMSContent = f.mid(2, f.size() - 3).join(GatewayMark::FieldSeparator);
        m.SendTime = f.last();
    } else {
        m.MobilePhone = SenderOf(f.value(1));
        m.SMSContent = f.value(2);
    }
    m.Complete = false;
    return m;
}

// The message made of pieces [first, last] joined by "#args#", whose first
// piece starts and last piece ends a message.
TReceivedMessage ShapedMessage(const QStringList &pieces, const QList<PieceShape> &shapes, qsizetype first,
                               qsizetype last)
{
    const QString whole = QStringList(pieces.mid(first, last - first + 1)).join(GatewayMark::Args);
    const qsizetype startLength = shapes.at(first).startLength;
    const qsizetype endAt = (whole.size() - pieces.at(last).size()) + shapes.at(last).endAt;
    const MessageHead head = HeadOf(whole);
    TReceivedMessage m;
    m.ServiceNo = whole.left(head.keyLength);
    m.MobilePhone = SenderOf(whole.mid(head.senderAt, head.senderLength));
    m.SMSContent = whole.mid(startLength, endAt - startLength);
    m.SendTime = whole.mid(endAt + GatewayMark::FieldSeparator.size());
    m.Complete = !whole.contains(QChar(QChar::ReplacementCharacter)) && !m.MobilePhone.isEmpty();
    return m;
}

bool Ends(const PieceShape &shape) { return shape.endAt >= 0; }
bool Starts(const PieceShape &shape) { return shape.startLength >= 0; }
bool Whole(const PieceShape &shape) { return Starts(shape) && Ends(shape) && shape.startLength <= shape.endAt; }

// Pieces [first, last] make one message.
bool MakesMessage(const QList<PieceShape> &shapes, qsizetype first, qsizetype last)
{
    return first < last ? Starts(shapes.at(first)) && Ends(shapes.at(last)) : Whole(shapes.at(first));
}

// The ways (0, 1, or 2 for "more") to cut the pieces into exactly `count`
// messages, each running from a piece that starts a message to one that
// ends it; with exactly one way, `cuts` gets each message's first piece.
// Every message takes at least one piece, so after m messages between m and
// m + slack pieces are used (slack = pieces - count): only that band is
// searched, and a reply whose pieces are its messages (slack 0) costs one
// step a message. 2 without searching when the band exceeds maxCells.
int Segmentations(const QList<PieceShape> &shapes, int count, qint64 maxCells, QList<qsizetype> *cuts)
{
    const qsizetype k = shapes.size();
    if (count <= 0 || count > k)
        return count == k ? 1 : 0;
    const qsizetype slack = k - count;
    const qsizetype width = slack + 1;
    if (qint64(count + 1) * qint64(width) > maxCells)
        return 2;
    // ways[m * width + (i - m)]: ways to cut pieces [0, i) into m messages,
    // capped at 2, for m <= i <= m + slack.
    std::vector<quint8> ways(size_t(count + 1) * size_t(width), 0);
    auto at = [&](qsizetype m, qsizetype i) -> quint8 & { return ways[size_t(m * width + (i - m))]; };
    at(0, 0) = 1;
    for (qsizetype m = 1; m <= count; ++m) {
        int open = 0; // ways of m - 1 messages ending just before a start seen earlier
        for (qsizetype j = m - 1; j <= m - 1 + slack; ++j) {
            const PieceShape &shape = shapes.at(j);
            const int before = at(m - 1, j);
            int here = open;
            if (Whole(shape))
                here += before;
            if (Ends(shape))
                at(m, j + 1) = quint8(qMin(2, here));
            if (Starts(shape))
                open = qMin(2, open + before);
        }
    }
    const int total = at(count, k);
    if (total != 1 || !cuts)
        return total;
    cuts->clear();
    cuts->reserve(count);
    qsizetype end = k; // pieces [.., end) remain
    for (qsizetype m = count; m >= 1; --m) {
        qsizetype first = end - 1;
        while (first >= m - 1 && !(at(m - 1, first) > 0 && MakesMessage(shapes, first, end - 1)))
            --first;
        cuts->append(first);
        end = first;
    }
    std::reverse(cuts->begin(), cuts->end());
    return 1;
}

// A reply cut before its "<EOF>", split at "#args#": the whole messages
// before its last item, each one item of its own, from the first on.
void ReadCutReply(const QStringList &items, TReceiveBatch &batch)
{
    batch.Cut = true;
    batch.Malformed = true;
    // The count is read only when the item behind it arrived too.
    batch.NumbersOk = items.size() >= 4 && DecimalField(items.at(1), &batch.Total) &&
                      DecimalField(items.at(2), &batch.Count);
    if (!batch.NumbersOk)
        return;
    const QStringList pieces = items.mid(3, items.size() - 4);
    QList<PieceShape> shapes;
    for (qsizetype i = 0; i < pieces.size() && i < batch.Count; ++i) {
        shapes << ShapeOf(pieces.at(i));
        if (!Whole(shapes.last()))
            break;
        TReceivedMessage m = ShapedMessage(pieces, shapes, i, i);
        m.Complete = false;
        batch.Messages << m;
    }
}

// When the progress window was last drawn in this run.
QElapsedTimer ProgressDrawn;

void ShowProgress(int position, int maximum)
{
    // Replies come every millisecond or two: the window is drawn (and the
    // window system heard) at most every 50 ms and at the last reply, which
    // the eye cannot tell from every reply.
    if (ProgressDrawn.isValid() && !ProgressDrawn.hasExpired(50) && position < maximum)
        return;
    ProgressDrawn.start();
    StepPoolProgress(position, maximum);
}

void Status(const QString &text)
{
    if (ReceiveHooks().showStatus)
        ReceiveHooks().showStatus(text);
}

QString CutReason(bool overBound)
{
    return overBound ? QStringLiteral("应答过长") : QStringLiteral("连接中断");
}

// A cut reply can be a megabyte on one line: the log keeps its length in
// bytes (as the gateway sent them), its beginning (the counts and the first
// messages) and its end (where it was cut).
constexpr qsizetype CutReplyShownChars = 256;

QString CutReplyForLog(const QString &reply)
{
    QString text = QStringLiteral("共%1字节").arg(ToGbk(reply).size());
    if (reply.size() <= 2 * CutReplyShownChars + 16)
        return text + QStringLiteral("：") + reply;
    // Never half of a character that takes two UTF-16 units.
    qsizetype head = CutReplyShownChars;
    if (reply.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = reply.size() - CutReplyShownChars;
    if (reply.at(tail).isLowSurrogate())
        ++tail;
    return text + QStringLiteral("，开头：") + reply.left(head) + QStringLiteral(" …… 结尾：") + reply.mid(tail);
}

// A cut reply is a failed receive, also during automatic receiving.
void ReportCut(bool overBound, int kept)
{
    Status(QStringLiteral("接收中断：网关的应答不完整"));
    QString text = QStringLiteral("接收中断：网关的应答不完整（") + CutReason(overBound) + QStringLiteral("）。\n");
    if (kept > 0)
        text += QStringLiteral("其中完整的%1条短信已保存，不自动回复；").arg(kept);
    text += QStringLiteral("应答的长度和首尾已写入日志。\n网关可能已把这批短信当作已发出，以后接收可能不会再收到它们。");
    MsgBox::Show(text, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
}

} // namespace

TReceiveHooks &ReceiveHooks()
{
    static TReceiveHooks hooks;
    return hooks;
}

TReceiveBatch ParseReceiveReply(const QString &reply)
{
    TReceiveBatch batch;
    batch.Success = reply.left(12) == QLatin1String("#RECSMS#SUC#");
    if (!batch.Success)
        return batch;
    QString body = reply;
    if (!body.endsWith(GatewayMark::Eof)) {
        ReadCutReply(body.split(GatewayMark::Args), batch);
        return batch;
    }
    body.chop(GatewayMark::Eof.size());
    const QStringList items = body.split(GatewayMark::Args);
    batch.NumbersOk = items.size() >= 3 && DecimalField(items.at(1), &batch.Total) &&
                      DecimalField(items.at(2), &batch.Count);
    if (!batch.NumbersOk) {
        batch.Malformed = true;
        return batch;
    }
    if (batch.Count <= 0) {
        batch.Malformed = items.size() > 3 && !(items.size() == 4 && items.at(3).isEmpty());
        return batch;
    }

    // A text may hold "#args#" and "|||": the boundaries of the messages are
    // found from the announced count and each message's shape (key, a sender
    // that is a number, text, a time that reads as a date), never from the
    // separators alone, so that no text can make a message of a number that
    // did not send it.
    const QStringList pieces = items.mid(3);
    QList<PieceShape> shapes;
    shapes.reserve(pieces.size());
    for (const QString &piece : pieces)
        shapes << ShapeOf(piece);
    // The search is bounded: the count and the pieces come from outside.
    // Only texts that hold "#args#" widen it; a reply whose pieces are its
    // messages is cut in one step a message, at any size.
    constexpr qint64 MaxCells = 4000000;
    QList<qsizetype> cuts;
    const int ways = Segmentations(shapes, batch.Count, MaxCells, &cuts);
    if (ways == 1) {
        for (int m = 0; m < batch.Count; ++m) {
            const qsizetype first = cuts.at(m);
            const qsizetype last = m + 1 < batch.Count ? cuts.at(m + 1) - 1 : pieces.size() - 1;
            TReceivedMessage message = ShapedMessage(pieces, shapes, first, last);
            batch.Malformed = batch.Malformed || !message.Complete;
            batch.Messages << message;
        }
        return batch;
    }
    batch.Malformed = true;
    if (ways == 0 && pieces.size() <= batch.Count) {
        // No text holds "#args#" (each message is one item at most): every
        // item is a message of its own, those without a message's shape kept
        // for the user to see and never answered.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const PieceShape &shape = shapes.at(i);
            batch.Messages << (Whole(shape) ? ShapedMessage(pieces, shapes, i, i)
                                   : LooseMessage(pieces.at(i)));
            if (batch.Messages.last().Complete)
                batch.Messages.last().Complete = !pieces.at(i).contains(QChar(QChar::ReplacementCharacter));
        }
        return batch;
    }
    // Still ambiguous: the whole stretch is one record of the sender of the
    // first message (the gateway's own item), answered by nothing.
    TReceivedMessage m = LooseMessage(pieces.first());
    const QString stretch = pieces.join(GatewayMark::Args);
    const MessageHead head = HeadOf(stretch);
    if (head.length >= 0) {
        m.ServiceNo = stretch.left(head.keyLength);
        m.MobilePhone = SenderOf(stretch.mid(head.senderAt, head.senderLength));
        m.SMSContent = stretch.mid(head.length);
    } else {
        const qsizetype second = stretch.indexOf(GatewayMark::FieldSeparator, stretch.indexOf(GatewayMark::FieldSeparator) + 3);
        m.SMSContent = second < 0 ? stretch : stretch.mid(second + 3);
    }
    m.SendTime = NowText();
    m.Complete = false;
    batch.Messages << m;
    return batch;
}

QString ReceiveSms(const QString &request, bool *cut)
{
    QString reply;
    bool overBound = false;
    if (HttpMode) {
        QString text;
        const bool ok = HttpGateway::ReceiveSMS_(AccountSerial, AccountPassword, &text, &overBound);
        reply = ok || overBound ? text : NothingWaiting;
    } else {
        GatewayExchange exchange;
        GatewayRequest(request, false, false, false, false, 0, nullptr, reply, &exchange);
        overBound = exchange.overLong;
    }
    if (cut)
        *cut = overBound;
    return reply;
}

bool StoreReceivedMessage(const TReceivedMessage &m)
{
    CurrentSmsRecord = TSMSLists();
    CurrentSmsRecord.ServiceNo = m.ServiceNo;
    CurrentSmsRecord.MobilePhone = m.MobilePhone;
    CurrentSmsRecord.SMSContent = m.SMSContent;
    CurrentSmsRecord.SendTime = m.SendTime;
    CurrentSmsRecord.RecordState = 2;
    CurrentSmsRecord.MobileCount = 1;
    CurrentSmsRecord.SmsId = -1;
    const QString before = NewRecordIds;
    SaveSmsRecord(1, true, QString(), false);
    if (LastSavedRecordId <= 0)
        return false;
    if (!m.Complete)
        NewRecordIds = before; // stored, but no automatic reply to it
    return true;
}

namespace {

QJsonObject ToJson(const TReceivedMessage &m)
{
    return QJsonObject{{QStringLiteral("key"), m.ServiceNo},
                       {QStringLiteral("from"), m.MobilePhone},
                       {QStringLiteral("text"), m.SMSContent},
                       {QStringLiteral("time"), m.SendTime},
                       {QStringLiteral("complete"), m.Complete}};
}

TReceivedMessage FromJson(const QJsonObject &o)
{
    TReceivedMessage m;
    m.ServiceNo = o.value(QStringLiteral("key")).toString();
    m.MobilePhone = o.value(QStringLiteral("from")).toString();
    m.SMSContent = o.value(QStringLiteral("text")).toString();
    m.SendTime = o.value(QStringLiteral("time")).toString();
    m.Complete = o.value(QStringLiteral("complete")).toBool();
    return m;
}

// Replaces the file of unstored messages by these (none: the file goes).
bool WriteUnstored(const QList<TReceivedMessage> &messages)
{
    const QString path = AppFile(UnstoredMessagesFile());
    if (messages.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QByteArray bytes;
    for (const TReceivedMessage &m : messages)
        bytes += QJsonDocument(ToJson(m)).toJson(QJsonDocument::Compact) + '\n';
    // The customers' messages: readable by the owner only, from the start.
    return OwnerOnly::Replace(path, bytes);
}

} // namespace

QList<TReceivedMessage> ReadUnstoredMessages()
{
    QList<TReceivedMessage> messages;
    QFile file(AppFile(UnstoredMessagesFile()));
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            messages << FromJson(doc.object());
    }
    return messages;
}

int StoreUnstoredMessages()
{
    const QList<TReceivedMessage> waiting = ReadUnstoredMessages();
    if (waiting.isEmpty())
        return 0;
    QList<TReceivedMessage> left;
    int stored = 0;
    for (const TReceivedMessage &m : waiting) {
        if (StoreReceivedMessage(m))
            ++stored;
        else
            left << m;
    }
    WriteUnstored(left);
    return stored;
}

int StoreReceivedBatch(const TReceiveBatch &batch, const QString &reply, ReceivedRecordWriter &writer)
{
    // A cut reply is logged by the run, with why.
    if (batch.Malformed && !batch.Cut)
        WriteDailyLog(reply);
    if (ReceiveTotal == 0)
        ReceiveTotal = batch.Total;
    int stored = 0;
    QList<qint64> ids;
    if (writer.store(batch.Messages, &ids)) {
        stored = int(ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (batch.Messages.at(i).Complete)
                NewRecordIds += QString::number(ids.at(i)) + QLatin1Char(',');
        }
    } else {
        // Not whole: each message on its own, so that one that cannot be
        // stored keeps none of the others out.
        QList<TReceivedMessage> unstored;
        for (const TReceivedMessage &m : batch.Messages) {
            if (StoreReceivedMessage(m)) {
                ++stored;
                continue;
            }
            // The gateway has forgotten it: it goes whole to the daily log
            // and to the file the next receive stores first.
            WriteDailyLog(QStringLiteral("未能保存的短信:") + m.ServiceNo + GatewayMark::FieldSeparator + m.MobilePhone +
                          GatewayMark::FieldSeparator + m.SMSContent + GatewayMark::FieldSeparator + m.SendTime);
            unstored << m;
        }
        if (!unstored.isEmpty())
            WriteUnstored(ReadUnstoredMessages() + unstored);
    }
    if (stored > 0) {
        const QString sound = NotificationSoundFile();
        for (int i = 0; !sound.isEmpty() && i < stored; ++i)
            Sound::Play(sound);
    }
    ReceivedSoFar += int(batch.Messages.size());
    ShowProgress(ReceivedSoFar, ReceiveTotal);
    return stored;
}

TReceiveRun RunReceive()
{
    TReceiveRun run;
    if (SystemBusy) {
        AutoReceiveSilent = false;
        return run;
    }
    SystemBusy = true;
    ReceiveTotal = 0;
    ReceivedSoFar = 0;
    ProgressDrawn.invalidate();
    // The gateway forgets what it hands over: nothing is asked for while no
    // record can be written.
    QString reason;
    if (!CanStoreRecords(&reason)) {
        const QString text = QStringLiteral("数据库无法写入，未接收短信（短信仍保存在服务器上）。\n") + reason;
        if (AutoReceiveSilent)
            Status(QStringLiteral("数据库无法写入，未接收短信"));
        else
            MsgBox::Show(text, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        run.NotWritable = true;
        SystemBusy = false;
        AutoReceiveSilent = false;
        return run;
    }
    // Messages an earlier receive could not store come first.
    run.Restored = StoreUnstoredMessages();
    run.Stored += run.Restored;
    const QString request = BuildGatewayCommand(QStringLiteral("RECSMS"), {AccountSerial});
    ReceivedRecordWriter writer(DataConnection());
    bool anySuccess = false;
    int cutKept = 0;
    bool cutOverBound = false;
    int rounds = 1;
    for (int round = 0; round < rounds && !request.isEmpty(); ++round) {
        bool overBound = false;
        const QString reply = ReceiveSms(request, &overBound);
        ++run.Requests;
        const TReceiveBatch batch = ParseReceiveReply(reply);
        if (overBound || batch.Cut) {
            // The gateway may count what it sent as delivered: its whole
            // messages are kept, and the run ends failed.
            run.Cut = true;
            ++run.Malformed;
            WriteDailyLog(QStringLiteral("接收中断，网关的应答不完整（") + CutReason(overBound) +
                          QStringLiteral("）") + CutReplyForLog(reply));
            if (batch.NumbersOk && batch.Total >= 0) {
                run.Stored += StoreReceivedBatch(batch, reply, writer);
                cutKept = int(batch.Messages.size());
            }
            cutOverBound = overBound;
            break;
        }
        if (!batch.Success) {
            if (reply == NothingWaiting && run.Stored == 0) {
                run.NothingWaiting = true;
                if (AutoReceiveSilent)
                    Status(QString());
                else
                    MsgBox::ShowMessage(QStringLiteral("没有要接收的短信!"));
            }
            break; // a time-out or another error ends the run; what is stored stays
        }
        anySuccess = true;
        if (!batch.NumbersOk || batch.Total < 0) {
            WriteDailyLog(reply);
            ++run.Malformed;
            break;
        }
        if (batch.Malformed)
            ++run.Malformed;
        const bool first = ReceiveTotal == 0;
        run.Stored += StoreReceivedBatch(batch, reply, writer);
        if (first)
            rounds = qMin(MaxRounds, ReceiveTotal + 1);
        if (batch.Messages.isEmpty())
            break; // announced more than it gives: no progress, no further request
        if (ReceivedSoFar >= ReceiveTotal) {
            run.Ended = true;
            break;
        }
    }
    ReceivedSoFar = 0;
    Windows().HidePoolProgress();
    if (run.Stored > 0 && ReceiveHooks().showReceivedRecords)
        ReceiveHooks().showReceivedRecords();
    if (anySuccess || run.Restored > 0) {
        if (ReceiveHooks().autoReply)
            ReceiveHooks().autoReply();
        else
            AutoReplyEngine();
        if (ReceiveHooks().flashMainWindow)
            ReceiveHooks().flashMainWindow();
        Status(QStringLiteral("已接收到新的短信"));
    }
    if (run.Cut)
        ReportCut(cutOverBound, cutKept);
    SystemBusy = false;
    AutoReceiveSilent = false;
    return run;
}
