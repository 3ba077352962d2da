// The gateway peer's command handlers: each command word's answer and what
// it keeps of the account (balance, sends, uploads, multimedia messages,
// incoming and charge messages, the phone account). The framing and the
// faults are gatewaypeer.cpp's.
#include "gatewaypeercore.h"

#include <QDateTime>

namespace gatewaypeercore {

namespace {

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

} // namespace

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

} // namespace gatewaypeercore
