// The gateway peer: one QTcpServer on a thread of its own, one connection
// object per client, and a table of command handlers that work on the shared
// account state under one mutex.
//
// A connection starts in text mode unless its first bytes are "POST ", which
// make it one HTTP/1.1 exchange. In text mode requests are cut at "<EOF>",
// except the requests that carry a block of raw bytes, which are cut by the
// length their last text field announces (the block may hold anything,
// "<EOF>" included). Requests of one connection are answered in order: a late
// or piecewise answer holds back the requests behind it.
#include "gatewaypeer.h"

#include "gbk.h"

#include <QHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

const QByteArray kEof = QByteArrayLiteral("<EOF>");
const QByteArray kArgs = QByteArrayLiteral("#args#");
const QString kEofText = QStringLiteral("<EOF>");

// Beyond these sizes a client is talking nonsense; its connection is closed.
constexpr qsizetype kMaxPending = 8 * 1024 * 1024;
constexpr qsizetype kMaxBlock = 4 * 1024 * 1024;
// A reply goes out in one receive buffer of the client.
constexpr int kReplyLimit = 1024;

QString Success(const QString &word, const QString &data = QString())
{
    return "#" + word + "#SUC#" + data + kEofText;
}

QString Failure(const QString &word)
{
    return "#" + word + "#ERR#" + kEofText;
}

const QString kBareError = QStringLiteral("#ERR#<EOF>");

// Requests that carry a raw block: how many text fields stand before the
// block (the last of them is the block's length) and whether that length
// counts the block's closing "<EOF>". SENDFILE2 announces the chunk without
// it; the multimedia uploads give the length of the whole block. A block whose
// length turns out to follow the other rule is taken all the same.
struct BlockRule {
    int fieldsBeforeBlock;
    bool lengthCountsEof;
};

const QHash<QByteArray, BlockRule> &BlockRules()
{
    static const QHash<QByteArray, BlockRule> rules{
        {"SENDFILE2", {5, false}},  // serial, name, chunks, chunk number, length
        {"SENDMMS2", {6, true}},    // serial, id, file name, blocks, block number, length
        {"SENDMAIL2", {5, true}},   // serial, id, blocks, block number, length
        {"SENDMAIL3", {5, true}},
        {"SENDYUYIN2", {5, true}},
        {"SENDFAX2", {5, true}},
    };
    return rules;
}

bool ParseLength(const QByteArray &field, qsizetype *length)
{
    if (field.isEmpty() || field.size() > 9)
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    *length = field.toLongLong();
    return true;
}

// The first complete request at the front of buf: its size (0 = more bytes
// needed) and, for a block request, where its block starts (else -1).
qsizetype FrameLength(const QByteArray &buf, qsizetype *blockStart)
{
    *blockStart = -1;
    const qsizetype eof = buf.indexOf(kEof);
    const qsizetype plain = eof < 0 ? 0 : eof + kEof.size();
    if (!buf.startsWith('#'))
        return plain;
    const qsizetype wordEnd = buf.indexOf('#', 1);
    if (wordEnd < 0)
        return plain;
    const auto rule = BlockRules().constFind(buf.mid(1, wordEnd - 1));
    if (rule == BlockRules().constEnd())
        return plain;

    // Find the separator that closes the length field.
    qsizetype pos = wordEnd;
    qsizetype fieldStart = -1;
    qsizetype header = -1;
    QByteArray lengthField;
    for (int found = 0; found <= rule->fieldsBeforeBlock; ++found) {
        const qsizetype sep = buf.indexOf(kArgs, pos);
        if (sep < 0 || (eof >= 0 && sep > eof))
            return plain; // the text ended before a block was announced
        if (found == rule->fieldsBeforeBlock) {
            lengthField = buf.mid(fieldStart, sep - fieldStart);
            header = sep + kArgs.size();
        }
        fieldStart = sep + kArgs.size();
        pos = fieldStart;
    }
    qsizetype length = 0;
    if (!ParseLength(lengthField, &length) || length > kMaxBlock)
        return plain;

    const qsizetype avail = buf.size() - header;
    const auto closedAt = [&](qsizetype n) {
        return n >= kEof.size() && avail >= n && buf.mid(header + n - kEof.size(), kEof.size()) == kEof;
    };
    const qsizetype expected = rule->lengthCountsEof ? length : length + kEof.size();
    const qsizetype other = rule->lengthCountsEof ? length + kEof.size() : length;
    if (closedAt(expected)) {
        *blockStart = header;
        return header + expected;
    }
    // The other reading: a shorter block is taken when the expected one has
    // not arrived (the client waits for the answer, so nothing more comes);
    // a longer one once it is complete.
    if (closedAt(other) && (other < expected ? avail < expected : true)) {
        *blockStart = header;
        return header + other;
    }
    if (avail < qMax(expected, other))
        return 0;
    // Neither reading ends in "<EOF>": cut at the next one after the header.
    const qsizetype next = buf.indexOf(kEof, header);
    return next < 0 ? 0 : next + kEof.size();
}

GatewayPeer::Request ParseRequest(const QByteArray &frame, qsizetype blockStart)
{
    GatewayPeer::Request request;
    request.raw = frame;
    QByteArray text;
    if (blockStart >= 0) {
        text = frame.left(blockStart - kArgs.size());
        request.block = frame.mid(blockStart, frame.size() - blockStart - kEof.size());
    } else {
        text = frame.left(frame.size() - kEof.size());
    }
    if (text.startsWith('#'))
        text.remove(0, 1);
    const qsizetype sep = text.indexOf(kArgs);
    // The gateway takes command words without regard to case ("SendSMS" is
    // SENDSMS) and answers with the word in capitals.
    request.word = FromGbk(sep < 0 ? text : text.left(sep)).toUpper();
    if (sep >= 0) {
        // Split the bytes: "#args#" cannot sit inside a GBK character.
        qsizetype from = sep + kArgs.size();
        for (;;) {
            const qsizetype next = text.indexOf(kArgs, from);
            request.fields << FromGbk(next < 0 ? text.mid(from) : text.mid(from, next - from));
            if (next < 0)
                break;
            from = next + kArgs.size();
        }
    }
    return request;
}

// Message parts of a text as the gateway charges them: 70 characters a part,
// 140 when the whole text is single-byte; a double-byte character counts as one.
int PartsOf(const QString &text)
{
    bool singleByte = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            singleByte = false;
    const int limit = singleByte ? 140 : 70;
    return qMax(1, int((text.size() + limit - 1) / limit));
}

QStringList NumberList(const QString &numbers)
{
    return numbers.split(',', Qt::SkipEmptyParts);
}

int ToInt(const QString &text, int fallback = -1)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString FieldAt(const QStringList &fields, int index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

// The answer in three pieces: the first half, then up to the middle of the
// closing "<EOF>", then the rest; a reader that stops at the first piece, or
// that looks for "<EOF>" only in the last piece it got, fails.
QList<QByteArray> Pieces(const QByteArray &reply)
{
    QList<QByteArray> pieces;
    const qsizetype n = reply.size();
    if (n < 4) {
        pieces << reply;
        return pieces;
    }
    const qsizetype first = n / 2;
    const qsizetype second = qMax(first + 1, n - 3);
    pieces << reply.left(first) << reply.mid(first, second - first) << reply.mid(second);
    return pieces;
}

// The account state and the command table, shared by the connections (on the
// peer's thread) and the GatewayPeer methods (on the test's thread).
class PeerCore {
public:
    using Fault = GatewayPeer::Fault;
    using Request = GatewayPeer::Request;
    using IncomingSms = GatewayPeer::IncomingSms;
    using FileUpload = GatewayPeer::FileUpload;
    using Services = GatewayPeer::Services;
    using MediaMessage = GatewayPeer::MediaMessage;
    using MediaFile = GatewayPeer::MediaFile;

    struct FaultRule {
        Fault fault = Fault::None;
        int delayMs = 0;
        int count = -1;
        int skip = 0; // requests of the word that pass untouched first
    };
    struct Outcome {
        QByteArray reply;
        Fault fault = Fault::None;
        int delayMs = 0;
    };
    struct BulkSend {
        QString text;
        QString schedule;
    };
    struct Card {
        QString password;
        int amount = 0;
    };
    using Handler = std::function<QString(const Request &)>;
    struct Command {
        Handler handler;
        bool withoutLogin = false; // GETSERVER and UDPBAL come on connections that never log in
    };

    PeerCore() { registerCommands(); resetState(); }

    // Guarded by mutex.
    mutable QMutex mutex;
    QString serial;
    QString password;
    int balance = 0;
    double coefficient = 1.0;
    QString specialCode;
    QStringList serverList;
    QHash<int, QString> closedServices;
    QHash<QString, Card> cards;
    Services services;
    QString lastBatch;
    int purchaseFound = 0; // numbers found by the last GETVIP1/GETMAC1
    bool renewingTokens = false;
    int nextToken = 0;
    QHash<QString, BulkSend> bulkSends;
    int nextUpload = 0;
    QString uploadName;
    QList<FileUpload> uploads;
    QList<MediaMessage> media;
    int nextMedia = 0;
    QString mediaId;
    QHash<QString, FaultRule> faults;
    QHash<QString, QString> replies;
    QList<Request> transcript;
    QList<IncomingSms> incoming;
    int nextIncomingKey = 0;
    int receiveBatch = 10;
    QStringList feeRules;
    QList<GatewayPeer::ChargeSms> chargeQueue;
    int chargeBatch = 5;
    int nextChargeKey = 0;
    quint16 port = 0;
    QString sipServer, sipUser, sipPassword;
    int sipShift = 7;
    bool phoneAuthorised = true;
    QStringList keepAlives;

    // Set up once; read-only afterwards.
    QHash<QString, Command> commands;

    void resetState()
    {
        serial = QStringLiteral("DEMO");
        password = QStringLiteral("demo");
        balance = 10000;
        coefficient = 1.0;
        specialCode = QStringLiteral("10657000");
        serverList.clear();
        closedServices.clear();
        cards.clear();
        services = Services();
        lastBatch.clear();
        purchaseFound = 0;
        renewingTokens = false;
        nextToken = 0;
        bulkSends.clear();
        nextUpload = 0;
        uploadName.clear();
        uploads.clear();
        media.clear();
        nextMedia = 0;
        mediaId.clear();
        faults.clear();
        replies.clear();
        transcript.clear();
        incoming.clear();
        nextIncomingKey = 0;
        receiveBatch = 10;
        feeRules.clear();
        chargeQueue.clear();
        chargeBatch = 5;
        nextChargeKey = 0;
        sipServer.clear();
        sipUser.clear();
        sipPassword.clear();
        sipShift = 7;
        phoneAuthorised = true;
        keepAlives.clear();
    }

    bool serialOk(const Request &r) const { return !r.fields.isEmpty() && r.fields.first() == serial; }

    // The units a send costs: messages times the charge coefficient, rounded up.
    int cost(qint64 messages) const { return int(std::ceil(double(messages) * coefficient - 1e-9)); }

    bool charge(qint64 messages)
    {
        const int units = cost(messages);
        if (units > balance)
            return false;
        balance -= units;
        return true;
    }

    // Handles one request of a connection whose login state is loggedIn.
    Outcome process(Request request, bool &loggedIn)
    {
        QMutexLocker lock(&mutex);
        request.loggedIn = loggedIn;
        transcript.append(request);
        const QString &word = request.word;

        Outcome outcome;
        auto rule = faults.find(word);
        if (rule != faults.end() && rule->skip > 0) {
            --rule->skip;
        } else if (rule != faults.end() && rule->count != 0) {
            outcome.fault = rule->fault;
            outcome.delayMs = rule->delayMs;
            if (rule->count > 0 && --rule->count == 0)
                faults.erase(rule);
        }
        switch (outcome.fault) {
        case Fault::Err:
            outcome.reply = ToGbk(kBareError);
            return outcome;
        case Fault::WordErr:
            outcome.reply = ToGbk(Failure(word));
            return outcome;
        case Fault::Lost:
            return outcome;
        default:
            break;
        }

        // A fixed reply stands in for what the request would have answered,
        // once the request is one the connection may make.
        const auto override = replies.constFind(word);
        const bool overridden = override != replies.constEnd();
        QString reply;
        if (word == QLatin1String("LOGIN")) {
            loggedIn = request.fields.size() >= 2 && request.fields.at(0) == serial && request.fields.at(1) == password;
            reply = overridden ? *override : loggedIn ? Success(word) : Failure(word);
        } else {
            const auto command = commands.constFind(word);
            const bool known = command != commands.constEnd();
            if (!known && !overridden)
                reply = kBareError;
            else if (!loggedIn && !(known && command->withoutLogin))
                reply = kBareError;
            else
                reply = overridden ? *override : command->handler(request);
        }
        if (outcome.fault == Fault::LateErr) {
            reply = word == QLatin1String("LOGIN") ? reply : Failure(word);
            outcome.fault = Fault::Late;
        }
        outcome.reply = ToGbk(reply);
        return outcome;
    }

    void add(const QString &word, Handler handler, bool withoutLogin = false)
    {
        commands.insert(word, Command{std::move(handler), withoutLogin});
    }

    void registerCommands();
    void registerMediaCommands();

    MediaMessage *findMedia(const QString &id)
    {
        for (MediaMessage &m : media)
            if (m.id == id && !m.closed)
                return &m;
        return nullptr;
    }
};

// The multimedia messages: announce, blocks, batches, closing "-1".
void PeerCore::registerMediaCommands()
{
    struct Kind {
        const char *announce, *batch;
        int announceFields;      // fields of the announce, serial included
        QStringList uploadWords; // the block words
        bool named;              // the block carries a file name field (MMS)
        std::function<qint64(qint64)> cost;
    };
    const QList<Kind> kinds{
        {"SENDMMS1", "SENDMMS3", 10, {QStringLiteral("SENDMMS2")}, true, [](qint64 n) { return 3 * n; }},
        {"SENDMAIL1", "SENDMAIL4", 11, {QStringLiteral("SENDMAIL2"), QStringLiteral("SENDMAIL3")}, false,
         [](qint64 n) { return n / 10 + (n % 10 ? 1 : 0); }},
        {"SENDYUYIN1", "SENDYUYIN3", 6, {QStringLiteral("SENDYUYIN2")}, false, [](qint64 n) { return 5 * n; }},
        {"SENDFAX1", "SENDFAX3", 4, {QStringLiteral("SENDFAX2")}, false, [](qint64 n) { return 20 * n; }},
    };
    for (const Kind &kind : kinds) {
        const QString announce = QString::fromLatin1(kind.announce);
        const QString batch = QString::fromLatin1(kind.batch);
        const int fieldCount = kind.announceFields;
        add(announce, [this, announce, fieldCount](const Request &r) {
            if (!serialOk(r) || r.fields.size() != fieldCount)
                return Failure(announce);
            MediaMessage m;
            m.word = announce;
            m.id = mediaId.isEmpty() ? QString::number(1000 + ++nextMedia) : mediaId;
            m.announce = r.fields;
            media.append(m);
            return Success(announce, m.id);
        });
        for (const QString &word : kind.uploadWords) {
            const bool named = kind.named;
            add(word, [this, word, named](const Request &r) {
                const int base = named ? 3 : 2; // fields before the block count
                if (!serialOk(r) || r.fields.size() < base + 3)
                    return Failure(word);
                MediaMessage *m = findMedia(r.fields.at(1));
                const QString name = named ? r.fields.at(2) : QString();
                const int blocks = ToInt(r.fields.at(base));
                const int number = ToInt(r.fields.at(base + 1));
                const int length = ToInt(r.fields.at(base + 2));
                if (!m || blocks < 1 || number < 1 || number > blocks || length != r.block.size() + 5
                    || r.block.size() > 900 || r.block.isEmpty())
                    return Failure(word);
                MediaFile *file = nullptr;
                for (MediaFile &f : m->files)
                    if (f.word == word && f.name == name && f.blockSizes.size() < f.blocks)
                        file = &f;
                if (!file) {
                    if (number != 1)
                        return Failure(word);
                    m->files.append(MediaFile{word, name, blocks, {}, {}});
                    file = &m->files.last();
                }
                if (number != file->blockSizes.size() + 1 || blocks != file->blocks)
                    return Failure(word);
                file->data += r.block;
                file->blockSizes << int(r.block.size());
                return Success(word);
            });
        }
        const auto cost = kind.cost;
        add(batch, [this, batch, cost](const Request &r) {
            if (!serialOk(r) || r.fields.size() < 3 || r.fields.size() > 4)
                return Failure(batch);
            MediaMessage *m = findMedia(r.fields.at(1));
            if (!m)
                return Failure(batch);
            if (r.fields.at(2) == QLatin1String("-1")) {
                m->closed = true;
                return Success(batch);
            }
            const QStringList numbers = NumberList(r.fields.at(2));
            if (numbers.isEmpty())
                return Failure(batch);
            const int units = int(cost(numbers.size()));
            if (units > balance)
                return Failure(batch);
            balance -= units;
            m->batches << numbers;
            m->schedules << FieldAt(r.fields, 3);
            return Success(batch);
        });
    }
}

// One handler per command word. Each runs under the mutex with the request's
// fields; the account serial is the first field unless said otherwise.
void PeerCore::registerCommands()
{
    // Marketing numbers: the first page finds the count asked for (field 7),
    // charges one message a number and hands out a 1% sample, ten numbers a
    // page; the next pages carry the rest; the send charges the text's parts
    // per number, or fails when the balance cannot cover it.
    for (const QString &kind : {QStringLiteral("GETVIP"), QStringLiteral("GETMAC")}) {
        add(kind + "1", [this, kind](const Request &r) {
            const int found = qBound(0, FieldAt(r.fields, 7).toInt(), 100000);
            if (!serialOk(r) || r.fields.size() != 8 || found == 0)
                return Failure(kind + "1");
            purchaseFound = found;
            const int sample = qMax(1, found / 100);
            const int pages = (sample + 9) / 10;
            QStringList first;
            for (int i = 0; i < qMin(10, sample); ++i)
                first << QString::number(13900000000LL + i);
            return Success(kind + "1", QStringLiteral("%1#%2#%3#00").arg(found).arg(found).arg(pages) + first.join(','));
        });
        add(kind + "2", [this, kind](const Request &r) {
            const int page = FieldAt(r.fields, 1).toInt();
            const int sample = qMax(1, purchaseFound / 100);
            if (!serialOk(r) || purchaseFound == 0 || page < 2 || (page - 1) * 10 >= sample)
                return Failure(kind + "2");
            QStringList numbers;
            for (int i = (page - 1) * 10; i < qMin(page * 10, sample); ++i)
                numbers << QString::number(13900000000LL + i);
            return Success(kind + "2", QString::number(page) + "#0#" + numbers.join(','));
        });
        add(kind + "3", [this, kind](const Request &r) {
            const QString text = FieldAt(r.fields, 1);
            const int cost = purchaseFound * qMax(1, int((text.size() + 69) / 70));
            if (!serialOk(r) || purchaseFound == 0 || text.isEmpty() || cost > balance)
                return Failure(kind + "3");
            balance -= cost;
            purchaseFound = 0;
            return Success(kind + "3");
        });
    }

    // Balance in SMS units: "#GETBAL#SUC#" + n + "<EOF>", cut by callers from
    // character 13 to before the "O" of "<EOF>".
    add("GETBAL", [this](const Request &r) { return serialOk(r) ? Success("GETBAL", QString::number(balance)) : Failure("GETBAL"); });

    // Whether the last batch reached the gateway: "#GETRET#SUC#True#" + batch
    // number + "," + marker + "<EOF>" ("True" at characters 13 to 16, the
    // identification from 18), or "#GETRET#SUC#False#<EOF>" when there was none.
    add("GETRET", [this](const Request &r) {
        if (!serialOk(r))
            return Failure("GETRET");
        return Success("GETRET", lastBatch.isEmpty() ? QStringLiteral("False#") : "True#" + lastBatch);
    });

    // The coefficient from character 12 up to the first "<": "#GETGD#SUC#1.5<EOF>".
    add("GETGD", [this](const Request &r) {
        return serialOk(r) ? Success("GETGD", QString::number(coefficient, 'g', 6)) : Failure("GETGD");
    });

    // Fields: serial, installed version. The code from character 14 up to the first "<".
    add("GETCODE", [this](const Request &r) { return serialOk(r) ? Success("GETCODE", specialCode) : Failure("GETCODE"); });

    // A notice without login; nothing to report back.
    add("UDPBAL", [this](const Request &r) { return serialOk(r) ? Success("UDPBAL") : Failure("UDPBAL"); }, true);

    // Without login: "#GETSERVER#SUC#name,address,port;name,address,port<EOF>".
    add("GETSERVER", [this](const Request &r) {
        if (!serialOk(r))
            return Failure("GETSERVER");
        const QStringList list = serverList.isEmpty()
                                     ? QStringList{QStringLiteral("*测试服务器,127.0.0.1,%1").arg(port)}
                                     : serverList;
        return Success("GETSERVER", list.join(';'));
    }, true);

    // The only field is the service number: "#GETZZ#SUC#1<EOF>" open,
    // "#GETZZ#SUC#0#" + explanation + "<EOF>" closed.
    add("GETZZ", [this](const Request &r) {
        const int service = ToInt(FieldAt(r.fields, 0));
        const auto closed = closedServices.constFind(service);
        return closed == closedServices.constEnd() ? Success("GETZZ", "1") : Success("GETZZ", "0#" + *closed);
    });

    // Single sends: numbers times the parts of the text.
    // SENDSMS: serial, numbers, text. SENDSCHESMS: the same and the schedule.
    const auto single = [this](const QString &word, int fieldCount) {
        return [this, word, fieldCount](const Request &r) {
            const QStringList numbers = NumberList(FieldAt(r.fields, 1));
            if (!serialOk(r) || r.fields.size() < fieldCount || numbers.isEmpty())
                return Failure(word);
            return charge(qint64(numbers.size()) * PartsOf(r.fields.at(2))) ? Success(word) : Failure(word);
        };
    };
    add("SENDSMS", single("SENDSMS", 3));
    add("SENDSCHESMS", single("SENDSCHESMS", 4));

    // Task send: serial, numbers, text, cycle, count, day, time, start, end,
    // total; the total (numbers times send dates) is charged up front, times
    // the parts of the text.
    add("SENDTASK", [this](const Request &r) {
        const QStringList numbers = NumberList(FieldAt(r.fields, 1));
        if (!serialOk(r) || r.fields.size() < 10 || numbers.isEmpty())
            return Failure("SENDTASK");
        const int total = ToInt(r.fields.at(9));
        if (total < 0)
            return Failure("SENDTASK");
        return charge(qint64(total) * PartsOf(r.fields.at(2))) ? Success("SENDTASK") : Failure("SENDTASK");
    });

    // Opens a bulk send of one part: serial, text length in bytes, text,
    // schedule, recipients, three flags. "#SENDA#SUC#" + token + "<EOF>"; the
    // token is a plain number (or ends in ",0,0,0" to make the client renew it).
    add("SENDA", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 8 || ToInt(r.fields.at(1)) != ToGbk(r.fields.at(2)).size())
            return Failure("SENDA");
        QString token = QString::number(++nextToken);
        if (renewingTokens)
            token += QLatin1String(",0,0,0");
        bulkSends.insert(token, BulkSend{r.fields.at(2), r.fields.at(3)});
        return Success("SENDA", token);
    });

    // One bulk batch: serial, token, batches, batch number, count, list length
    // in bytes, numbers, marker. Count and length must match the list.
    add("SENDC", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 8)
            return Failure("SENDC");
        const auto send = bulkSends.constFind(r.fields.at(1));
        const QStringList numbers = NumberList(r.fields.at(6));
        if (send == bulkSends.constEnd() || numbers.isEmpty() || ToInt(r.fields.at(4)) != numbers.size()
            || ToInt(r.fields.at(5)) != ToGbk(r.fields.at(6)).size())
            return Failure("SENDC");
        if (!charge(qint64(numbers.size()) * PartsOf(send->text)))
            return Failure("SENDC");
        lastBatch = r.fields.at(3) + "," + r.fields.at(7);
        return Success("SENDC");
    });

    // Announces a zipped number file: serial, text, its length in bytes, the
    // count of numbers, mode, schedule, marker. "#SENDFILE1#SUC#" + name +
    // "<EOF>"; the name is plain letters and digits, since the client makes a
    // file of it.
    add("SENDFILE1", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 7 || ToInt(r.fields.at(2)) != ToGbk(r.fields.at(1)).size()
            || ToInt(r.fields.at(3)) <= 0)
            return Failure("SENDFILE1");
        FileUpload upload;
        upload.name = uploadName.isEmpty() ? QStringLiteral("up%1").arg(++nextUpload) : uploadName;
        upload.text = r.fields.at(1);
        upload.numbers = ToInt(r.fields.at(3));
        upload.marker = r.fields.at(6);
        uploads.append(upload);
        return Success("SENDFILE1", upload.name);
    });

    // One chunk of the file: serial, name, chunks, chunk number, chunk length
    // (without "<EOF>"), then the block. Chunks come in order; the last one
    // charges the announced numbers times the parts of the text.
    add("SENDFILE2", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 5)
            return Failure("SENDFILE2");
        FileUpload *upload = nullptr;
        for (FileUpload &u : uploads)
            if (u.name == r.fields.at(1))
                upload = &u;
        const int chunks = ToInt(r.fields.at(2));
        const int number = ToInt(r.fields.at(3));
        const int length = ToInt(r.fields.at(4));
        if (!upload || upload->complete || chunks < 1 || number != upload->chunks + 1 || number > chunks
            || (r.block.size() != length && r.block.size() != length - 5) || r.block.isEmpty())
            return Failure("SENDFILE2");
        if (number == chunks) {
            if (!charge(qint64(upload->numbers) * PartsOf(upload->text)))
                return Failure("SENDFILE2");
            upload->complete = true;
            lastBatch = "1," + upload->marker;
        }
        upload->data += r.block;
        ++upload->chunks;
        return Success("SENDFILE2");
    });

    // Personalised rows: serial, row count, items ("number|||text|||number|||
    // text"), schedule. Each row costs the parts of its text. A text holding
    // "|||" itself cannot be told apart from the next row: such a batch costs
    // one part a row.
    add("SENDGXSMS", [this](const Request &r) {
        const int rows = ToInt(FieldAt(r.fields, 1));
        if (!serialOk(r) || r.fields.size() < 3 || rows < 1)
            return Failure("SENDGXSMS");
        const QStringList items = r.fields.at(2).split(QStringLiteral("|||"));
        if (items.size() < 2 * rows)
            return Failure("SENDGXSMS");
        qint64 messages = 0;
        if (items.size() == 2 * rows) {
            for (int i = 1; i < items.size(); i += 2)
                messages += PartsOf(items.at(i));
        } else {
            messages = rows;
        }
        return charge(messages) ? Success("SENDGXSMS") : Failure("SENDGXSMS");
    });

    // Waiting messages: "#RECSMS#SUC#args#" + total waiting + "#args#" + n +
    // "#args#" + the messages joined with "#args#" + "<EOF>", each message
    // "key|||sender|||text|||yyyy-MM-dd hh:mm:ss". The total is what waits at
    // this request, so the first request of a receive run announces the run.
    // "#RECSMS#ERR#<EOF>" when nothing waits.
    add("RECSMS", [this](const Request &r) {
        if (!serialOk(r) || incoming.isEmpty())
            return Failure("RECSMS");
        const QString head = QStringLiteral("#RECSMS#SUC#args#%1#args#").arg(incoming.size());
        QStringList messages;
        qsizetype bytes = ToGbk(head).size() + 3 + kEof.size();
        while (!incoming.isEmpty() && messages.size() < receiveBatch) {
            const IncomingSms &sms = incoming.first();
            const QString key = sms.serviceNumber.isEmpty() ? QString::number(++nextIncomingKey) : sms.serviceNumber;
            const QDateTime when = sms.when.isValid() ? sms.when : QDateTime::currentDateTime();
            const QString message = key + "|||" + sms.from + "|||" + sms.text + "|||"
                                    + when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            const qsizetype size = ToGbk(message).size() + kArgs.size();
            if (!messages.isEmpty() && bytes + size > kReplyLimit)
                break;
            bytes += size;
            messages << message;
            incoming.removeFirst();
        }
        return head + QString::number(messages.size()) + "#args#" + messages.join(QStringLiteral("#args#")) + kEofText;
    });

    // Charge-on-behalf rules: "#GETSPTYPE#SUC#" + rows joined by "@#@" + "<EOF>".
    add("GETSPTYPE", [this](const Request &r) {
        if (!serialOk(r))
            return Failure("GETSPTYPE");
        return QStringLiteral("#GETSPTYPE#SUC#") + feeRules.join(QStringLiteral("@#@")) + kEofText;
    });

    // Charge-on-behalf messages: "#RECGX#SUC#args#" + total waiting + "#args#"
    // + n + "#args#" + records joined with "#args#" + "<EOF>", each record
    // "key|||number|||text|||link id|||time". "#RECGX#ERR#<EOF>" when none waits.
    add("RECGX", [this](const Request &r) {
        if (!serialOk(r) || chargeQueue.isEmpty())
            return Failure("RECGX");
        const QString head = QStringLiteral("#RECGX#SUC#args#%1#args#").arg(chargeQueue.size());
        QStringList records;
        while (!chargeQueue.isEmpty() && records.size() < chargeBatch) {
            const GatewayPeer::ChargeSms sms = chargeQueue.takeFirst();
            const QString key = sms.key.isEmpty() ? QString::number(++nextChargeKey) : sms.key;
            records << key + "|||" + sms.from + "|||" + sms.text + "|||" + sms.linkId + "|||" + sms.time;
        }
        return head + QString::number(records.size()) + "#args#" + records.join(QStringLiteral("#args#")) + kEofText;
    });

    // Recharge: serial, card number, card password; a card is good once.
    add("CHARGE", [this](const Request &r) {
        const auto card = cards.constFind(FieldAt(r.fields, 1));
        if (!serialOk(r) || card == cards.constEnd() || card->password != FieldAt(r.fields, 2))
            return Failure("CHARGE");
        balance += card->amount;
        cards.erase(card);
        return Success("CHARGE");
    });

    // Password change: serial, current password, new password.
    add("UDPPWD", [this](const Request &r) {
        const QString next = FieldAt(r.fields, 2);
        if (!serialOk(r) || FieldAt(r.fields, 1) != password || next.trimmed().isEmpty())
            return Failure("UDPPWD");
        password = next;
        return Success("UDPPWD");
    });

    // Forwarding (serial, numbers), automatic reply (serial, text), upstream
    // content (serial, content) and their cancellations (serial).
    add("REGTRANS", [this](const Request &r) {
        if (!serialOk(r) || NumberList(FieldAt(r.fields, 1)).isEmpty())
            return Failure("REGTRANS");
        services.forwarding = true;
        services.forwardingNumbers = r.fields.at(1);
        return Success("REGTRANS");
    });
    add("CANCELTRANS", [this](const Request &r) {
        if (!serialOk(r))
            return Failure("CANCELTRANS");
        services.forwarding = false;
        services.forwardingNumbers.clear();
        return Success("CANCELTRANS");
    });
    add("REGREPLY", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 2)
            return Failure("REGREPLY");
        services.replying = true;
        services.replyText = r.fields.at(1);
        return Success("REGREPLY");
    });
    add("CANCELREPLY", [this](const Request &r) {
        if (!serialOk(r))
            return Failure("CANCELREPLY");
        services.replying = false;
        services.replyText.clear();
        return Success("CANCELREPLY");
    });
    registerMediaCommands();

    add("SETMO", [this](const Request &r) {
        if (!serialOk(r) || r.fields.size() < 2)
            return Failure("SETMO");
        services.moContent = r.fields.at(1);
        return Success("SETMO");
    });

    // The internet phone: authorisation, the phone account, keep-alive and release.
    add("GETAUTH", [this](const Request &r) {
        return serialOk(r) && phoneAuthorised ? Success("GETAUTH") : Failure("GETAUTH");
    });
    add("GET2SIP", [this](const Request &r) {
        if (!serialOk(r) || sipUser.isEmpty())
            return Failure("GET2SIP");
        return Success("GET2SIP", sipServer + "|" + GatewayPeer::ScrambleSipValue(sipUser, sipShift) + "|"
                                      + GatewayPeer::ScrambleSipValue(QStringLiteral("0"), sipShift) + "|"
                                      + GatewayPeer::ScrambleSipValue(sipPassword, sipShift) + "|"
                                      + QString::number(sipShift));
    });
    add("SET2SIP", [this](const Request &r) {
        const QString value = FieldAt(r.fields, 1);
        if (!serialOk(r) || r.fields.size() < 4 || FieldAt(r.fields, 2) != QLatin1String("580247")
            || (value != QLatin1String("-1") && value != QLatin1String("0")))
            return Failure("SET2SIP");
        keepAlives << value + "," + r.fields.at(3);
        return r.fields.at(3) == sipUser && !sipUser.isEmpty() ? Success("SET2SIP") : Failure("SET2SIP");
    });

    // Words that only answer success so far.
    const QStringList plain{
        "RECGX",     "SETGD",     "GETSPTYPE",
    };
    for (const QString &word : plain)
        if (!commands.contains(word)) // a word with its own handler keeps it
            add(word, [word](const Request &) { return Success(word); });
}

// One client connection, on the peer's thread.
class PeerConnection : public QObject {
public:
    PeerConnection(PeerCore *d, QTcpSocket *socket, QObject *parent)
        : QObject(parent), d(d), socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    enum class Mode { Unknown, Text, Http };

    void read()
    {
        if (done)
            return;
        pending += socket->readAll();
        if (pending.size() > kMaxPending) {
            finish();
            return;
        }
        pump();
    }

    void pump()
    {
        while (!busy && !done) {
            if (mode == Mode::Unknown) {
                if (pending.isEmpty())
                    return;
                if (pending.startsWith('P') && pending.size() < 5 && QByteArray("POST ").startsWith(pending))
                    return;
                mode = pending.startsWith("POST ") ? Mode::Http : Mode::Text;
            }
            if (mode == Mode::Http) {
                http();
                return;
            }
            qsizetype blockStart = -1;
            const qsizetype size = FrameLength(pending, &blockStart);
            if (size == 0)
                return;
            const QByteArray frame = pending.left(size);
            pending.remove(0, size);
            const PeerCore::Outcome outcome = d->process(ParseRequest(frame, blockStart), loggedIn);
            answer(outcome, false);
        }
    }

    // Sends an answer as its fault says; an HTTP answer ends the connection.
    void answer(const PeerCore::Outcome &outcome, bool last)
    {
        switch (outcome.fault) {
        case GatewayPeer::Fault::Silent:
        case GatewayPeer::Fault::Lost:
            if (last)
                done = true; // an HTTP client waits in vain
            return;
        case GatewayPeer::Fault::Close:
            finish();
            return;
        case GatewayPeer::Fault::Late:
            busy = true;
            QTimer::singleShot(outcome.delayMs, this, [this, reply = outcome.reply, last] {
                busy = false;
                send(reply, last);
            });
            return;
        case GatewayPeer::Fault::Pieces:
            busy = true;
            sendPieces(Pieces(outcome.reply), outcome.delayMs, last);
            return;
        case GatewayPeer::Fault::Endless:
            busy = true;
            if (last)
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=GBK\r\nConnection: close\r\n\r\n");
            sendEndless();
            return;
        default:
            send(outcome.reply, last);
            return;
        }
    }

    // 64 KiB of text at a time while the client reads, up to 256 MiB.
    void sendEndless()
    {
        if (socket->state() != QAbstractSocket::ConnectedState || endlessSent > (qint64(256) << 20))
            return finish();
        if (socket->bytesToWrite() < (1 << 20)) {
            const QByteArray chunk(1 << 16, 'x');
            socket->write(chunk);
            endlessSent += chunk.size();
        }
        QTimer::singleShot(1, this, [this] { sendEndless(); });
    }

    void sendPieces(QList<QByteArray> pieces, int delayMs, bool last)
    {
        socket->write(pieces.takeFirst());
        socket->flush();
        if (pieces.isEmpty()) {
            busy = false;
            if (last)
                finish();
            else
                pump();
            return;
        }
        QTimer::singleShot(delayMs, this, [this, pieces, delayMs, last] { sendPieces(pieces, delayMs, last); });
    }

    void send(const QByteArray &bytes, bool last)
    {
        socket->write(bytes);
        socket->flush();
        if (last)
            finish();
        else
            pump();
    }

    void finish()
    {
        done = true;
        socket->disconnectFromHost();
    }

    void httpError(const QByteArray &status)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
    }

    // One POST: the body holds the login request and the command request.
    void http()
    {
        const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = pending.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                bool ok = false;
                contentLength = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (!ok || contentLength < 0 || contentLength > kMaxPending) {
                    httpError("400 Bad Request");
                    return;
                }
            }
        }
        const qsizetype bodyStart = headerEnd + 4;
        if (pending.size() < bodyStart + contentLength)
            return;
        const QByteArray body = pending.mid(bodyStart, contentLength);
        pending.clear();

        // The target may come in absolute form through a proxy.
        QByteArray path = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray();
        if (path.startsWith("http://")) {
            const qsizetype slash = path.indexOf('/', 7);
            path = slash < 0 ? QByteArray("/") : path.mid(slash);
        }
        const qsizetype query = path.indexOf('?');
        if (query >= 0)
            path.truncate(query);
        if (requestLine.size() < 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
            httpError("400 Bad Request");
            return;
        }
        if (path != "/gateway") {
            httpError("404 Not Found");
            return;
        }

        QByteArray rest = body;
        bool httpLoggedIn = false;
        PeerCore::Outcome response;
        response.reply = ToGbk(kBareError);
        GatewayPeer::Fault loginFault = GatewayPeer::Fault::None;
        int loginDelay = 0;
        for (;;) {
            qsizetype blockStart = -1;
            const qsizetype size = FrameLength(rest, &blockStart);
            if (size == 0)
                break;
            GatewayPeer::Request request = ParseRequest(rest.left(size), blockStart);
            rest.remove(0, size);
            request.http = true;
            const bool isLogin = request.word == QLatin1String("LOGIN");
            response = d->process(request, httpLoggedIn);
            if (isLogin) {
                if (!httpLoggedIn || response.fault == GatewayPeer::Fault::Lost)
                    break; // a refused login answers for the whole request
                loginFault = response.fault;
                loginDelay = response.delayMs;
            } else if (response.fault == GatewayPeer::Fault::None) {
                response.fault = loginFault;
                response.delayMs = loginDelay;
            }
        }
        if (response.fault == GatewayPeer::Fault::Close) {
            finish();
            return;
        }
        response.reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=GBK\r\nContent-Length: "
                         + QByteArray::number(response.reply.size()) + "\r\nConnection: close\r\n\r\n"
                         + response.reply;
        answer(response, true);
    }

    PeerCore *d;
    QTcpSocket *socket;
    QByteArray pending;
    Mode mode = Mode::Unknown;
    bool loggedIn = false;
    bool busy = false; // an answer is on its way; later requests wait
    qint64 endlessSent = 0;
    bool done = false;
};

// The listening side, living on the peer's thread.
class PeerServer : public QObject {
public:
    explicit PeerServer(PeerCore *d) : d(d) {}

    bool listen(quint16 port)
    {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                new PeerConnection(d, socket, this);
        });
        if (!server->listen(QHostAddress::LocalHost, port)) {
            delete server;
            server = nullptr;
            return false;
        }
        return true;
    }

    quint16 port() const { return server ? server->serverPort() : 0; }

    // Stops listening and drops every connection.
    void shutdown()
    {
        delete server;
        server = nullptr;
        const QObjectList connections = children();
        qDeleteAll(connections);
    }

private:
    PeerCore *d;
    QTcpServer *server = nullptr;
};

} // namespace

struct GatewayPeer::Impl {
    PeerCore core;
    // Owned by the controlling thread.
    QThread *thread = nullptr;
    PeerServer *server = nullptr;
};

GatewayPeer::GatewayPeer() : d(std::make_unique<Impl>()) {}

GatewayPeer::~GatewayPeer()
{
    stop();
}

bool GatewayPeer::start(quint16 port)
{
    if (d->thread)
        return false;
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("gatewaypeer"));
    auto *server = new PeerServer(&d->core);
    server->moveToThread(thread);
    thread->start();
    bool listening = false;
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        server,
        [server, port, &listening, &bound] {
            listening = server->listen(port);
            bound = server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        thread->quit();
        thread->wait();
        delete server;
        delete thread;
        return false;
    }
    {
        QMutexLocker lock(&d->core.mutex);
        d->core.port = bound;
    }
    d->thread = thread;
    d->server = server;
    return true;
}

void GatewayPeer::stop()
{
    if (!d->thread)
        return;
    PeerServer *server = d->server;
    QMetaObject::invokeMethod(server, [server] { server->shutdown(); }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait();
    delete server;
    delete d->thread;
    d->thread = nullptr;
    d->server = nullptr;
    QMutexLocker lock(&d->core.mutex);
    d->core.port = 0;
}

quint16 GatewayPeer::port() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.port;
}

void GatewayPeer::reset()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.resetState();
}

void GatewayPeer::setAccount(const QString &serial, const QString &password, int balance)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.serial = serial;
    d->core.password = password;
    d->core.balance = balance;
}

int GatewayPeer::balance() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.balance;
}

void GatewayPeer::setBalance(int balance)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.balance = balance;
}

void GatewayPeer::setChargeCoefficient(double coefficient)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.coefficient = coefficient;
}

QString GatewayPeer::password() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.password;
}

void GatewayPeer::setSpecialServiceCode(const QString &code)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.specialCode = code;
}

void GatewayPeer::setServerList(const QStringList &servers)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.serverList = servers;
}

void GatewayPeer::setServiceOpen(int service, bool open, const QString &explanation)
{
    QMutexLocker lock(&d->core.mutex);
    if (open)
        d->core.closedServices.remove(service);
    else
        d->core.closedServices.insert(service, explanation);
}

void GatewayPeer::addRechargeCard(const QString &number, const QString &password, int amount)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.cards.insert(number, PeerCore::Card{password, amount});
}

GatewayPeer::Services GatewayPeer::services() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.services;
}

QString GatewayPeer::lastBatch() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.lastBatch;
}

void GatewayPeer::setLastBatch(const QString &identification)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.lastBatch = identification;
}

void GatewayPeer::setRenewingTokens(bool renewing)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.renewingTokens = renewing;
}

void GatewayPeer::setUploadName(const QString &name)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.uploadName = name;
}

QList<GatewayPeer::MediaMessage> GatewayPeer::mediaMessages() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.media;
}

void GatewayPeer::setMediaId(const QString &id)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.mediaId = id;
}

QList<GatewayPeer::FileUpload> GatewayPeer::fileUploads() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.uploads;
}

void GatewayPeer::setFault(const QString &word, Fault fault, int delayMs, int count, int skip)
{
    QMutexLocker lock(&d->core.mutex);
    if (fault == Fault::None || count == 0)
        d->core.faults.remove(word);
    else
        d->core.faults.insert(word, PeerCore::FaultRule{fault, delayMs, count, skip});
}

void GatewayPeer::clearFaults()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.faults.clear();
}

void GatewayPeer::setReply(const QString &word, const QString &reply)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.replies.insert(word, reply);
}

void GatewayPeer::clearReplies()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.replies.clear();
}

QList<GatewayPeer::Request> GatewayPeer::transcript() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.transcript;
}

QStringList GatewayPeer::words() const
{
    QMutexLocker lock(&d->core.mutex);
    QStringList words;
    for (const Request &request : d->core.transcript)
        words << request.word;
    return words;
}

void GatewayPeer::clearTranscript()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.transcript.clear();
}

void GatewayPeer::queueIncoming(const IncomingSms &sms)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.incoming.append(sms);
}

int GatewayPeer::incomingWaiting() const
{
    QMutexLocker lock(&d->core.mutex);
    return int(d->core.incoming.size());
}

void GatewayPeer::setReceiveBatchSize(int messages)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.receiveBatch = qMax(1, messages);
}

void GatewayPeer::setFeeRules(const QStringList &rows)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.feeRules = rows;
}

void GatewayPeer::queueCharge(const ChargeSms &sms)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.chargeQueue.append(sms);
}

int GatewayPeer::chargeWaiting() const
{
    QMutexLocker lock(&d->core.mutex);
    return int(d->core.chargeQueue.size());
}

void GatewayPeer::setChargeBatchSize(int messages)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.chargeBatch = qMax(1, messages);
}

void GatewayPeer::setPhoneAccount(const QString &server, const QString &user, const QString &password, int shift)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.sipServer = server;
    d->core.sipUser = user;
    d->core.sipPassword = password;
    d->core.sipShift = shift;
}

void GatewayPeer::setPhoneAuthorised(bool authorised)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.phoneAuthorised = authorised;
}

QStringList GatewayPeer::phoneKeepAlives() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.keepAlives;
}

QString GatewayPeer::SipAlphabet()
{
    return QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

QString GatewayPeer::ScrambleSipValue(const QString &value, int shift)
{
    const QString alphabet = SipAlphabet();
    QString out = value;
    for (QChar &c : out) {
        const qsizetype at = alphabet.indexOf(c);
        if (at >= 0)
            c = alphabet.at((at + shift) % alphabet.size());
    }
    return out;
}
