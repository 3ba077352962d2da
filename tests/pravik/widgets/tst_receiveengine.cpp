// The receive engine against the gateway peer: batches of a run, replies that
// announce more than they give, malformed and hostile messages.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "ownerfilewatch.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "receive/receivedrecords.h"
#include "receive/receiveengine.h"
#include "send/recordwriter.h"
#include "send/sendstate.h"
#include "smalldisk.h"
#include "soundplayer.h"
#include "data/textroutines.h"
#include "widgets/progresswindows.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Fault = GatewayPeer::Fault;

namespace {

struct Stored {
    QString key, phone, text, time;
};

QList<Stored> receivedRecords()
{
    QList<Stored> list;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select ServiceNo, MobilePhone, SMSContent, Sendtime from tSMSLists where SMSType=2 order by SMSId");
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return list;
}

QString dailyLog()
{
    QFile f(DailyLogFileName(QDateTime::currentDateTime()));
    return f.open(QIODevice::ReadOnly) ? FromGbk(f.readAll()) : QString();
}

const QString T1 = QStringLiteral("2026-01-02 03:04:05");

// Every row of a record table as SQL quotes its values (NULL apart from ''),
// without the row's own id and the record id.
QStringList quotedRows(const QString &table)
{
    QStringList columns;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("pragma table_info(" + table + ")");
    while (q.next()) {
        const QString name = q.value(1).toString();
        if (name.compare("SMSId", Qt::CaseInsensitive) != 0 && name != "smsPhoneId")
            columns << "quote(" + name + ")";
    }
    QStringList rows;
    q.exec("select " + columns.join(" || '|' || ") + " from " + table + " order by rowid");
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

} // namespace

class TestReceiveEngine : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    QList<int> positions;
    QStringList statuses;
    int refreshes = 0;
    QStringList replyIds; // NewRecordIds as the automatic replies saw them

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        AutoReceiveSilent = false;
        positions.clear();
        statuses.clear();
        refreshes = 0;
        replyIds.clear();
        // The positions the general progress window shows, from a new window.
        FreePoolProcessForm();
        connect(EnsurePoolProcessForm()->ProgressBar1, &QProgressBar::valueChanged, this,
                [this](int position) { positions << position; });
        TReceiveHooks &h = ReceiveHooks();
        h = TReceiveHooks();
        h.showStatus = [this](const QString &text) { statuses << text; };
        h.showReceivedRecords = [this] { ++refreshes; };
        h.autoReply = [this] {
            replyIds = NewRecordIds.split(',', Qt::SkipEmptyParts);
            NewRecordIds.clear();
        };
    }
    void cleanup()
    {
        ReceiveHooks() = TReceiveHooks();
        FreePoolProcessForm();
        folder.reset();
    }

    // A run fetches in rounds until the announced total has arrived. The
    // progress window shows the first round's position and the last; those
    // between only when 50 ms passed since it was last drawn.
    void rounds_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("batch");
        QTest::addColumn<QList<int>>("progress"); // after each round
        QTest::newRow("25 in 10/10/5") << 25 << 10 << QList<int>{10, 20, 25};
        QTest::newRow("one round") << 3 << 10 << QList<int>{3};
        QTest::newRow("one per round") << 4 << 1 << QList<int>{1, 2, 3, 4};
        QTest::newRow("nothing waiting") << 0 << 10 << QList<int>{};
    }
    void rounds()
    {
        QFETCH(int, waiting);
        QFETCH(int, batch);
        QFETCH(QList<int>, progress);
        peer.setReceiveBatchSize(batch);
        for (int i = 0; i < waiting; ++i)
            peer.queueIncoming({QStringLiteral("86139%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("第%1条").arg(i),
                                QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        const TReceiveRun run = RunReceive();
        QCOMPARE(positions.isEmpty(), progress.isEmpty());
        if (!progress.isEmpty()) {
            QCOMPARE(positions.first(), progress.first());
            QCOMPARE(positions.last(), progress.last());
        }
        for (int position : positions)
            QVERIFY(progress.contains(position));
        QCOMPARE(run.Requests, qMax(1, int(progress.size())));
        QCOMPARE(peer.words().count("RECSMS"), run.Requests);
        const QList<Stored> stored = receivedRecords();
        QCOMPARE(stored.size(), waiting);
        for (int i = 0; i < waiting; ++i) {
            QCOMPARE(stored.at(i).phone, QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
            QCOMPARE(stored.at(i).text, QStringLiteral("第%1条").arg(i));
            QCOMPARE(stored.at(i).time, T1); // also the last one of a reply: no "<EOF>"
        }
        QCOMPARE(replyIds.size(), waiting);
        QCOMPARE(ReceivedSoFar, 0);
        QCOMPARE(refreshes, waiting ? 1 : 0);
        QCOMPARE(MsgBox::recorded().size(), waiting ? 0 : 1);
        if (!waiting)
            QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("没有要接收的短信!"));
        QVERIFY(!SystemBusy);
        QVERIFY(!AutoReceiveSilent);
    }

    // A reply of n well-formed messages, n as announced, is n messages at
    // any size: none glued together, none logged as malformed.
    void replySizes_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {1, 1999, 2000, 20000})
            QTest::addRow("%d messages", size) << size;
    }
    void replySizes()
    {
        QFETCH(int, size);
        QString reply = QStringLiteral("#RECSMS#SUC#args#%1#args#%1").arg(size);
        for (int i = 0; i < size; ++i)
            reply += QStringLiteral("#args#k%1|||86139%2|||第%1条|||").arg(i).arg(i, 8, 10, QLatin1Char('0')) + T1;
        reply += QStringLiteral("<EOF>");
        const TReceiveBatch batch = ParseReceiveReply(reply);
        QVERIFY(!batch.Malformed);
        QCOMPARE(batch.Messages.size(), size);
        for (int i : {0, size / 2, size - 1}) {
            const TReceivedMessage &m = batch.Messages.at(i);
            QVERIFY(m.Complete);
            QCOMPARE(m.ServiceNo, QStringLiteral("k%1").arg(i));
            QCOMPARE(m.MobilePhone, QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
            QCOMPARE(m.SMSContent, QStringLiteral("第%1条").arg(i));
            QCOMPARE(m.SendTime, T1);
        }
        if (size != 2000)
            return;
        // Each of them is stored and answered (one commit a message: no
        // waiting for the disk here).
        QVERIFY(execAll({"PRAGMA synchronous=OFF"}));
        peer.setReply("RECSMS", reply);
        const TReceiveRun run = RunReceive();
        QCOMPARE(run.Requests, 1);
        QCOMPARE(run.Malformed, 0);
        QCOMPARE(receivedRecords().size(), size);
        QCOMPARE(replyIds.size(), size);
    }

    // Replies that announce more than they hand over, or are malformed: the
    // run ends after a bounded number of requests, keeps every good message
    // and logs the reply.
    void badReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("phones"); // stored senders
        QTest::addColumn<int>("answerable");     // ids handed to the automatic replies
        QTest::addColumn<bool>("logged");
        const QString m1 = "k1|||8613900000001|||a|||" + T1;
        const QString m2 = "k2|||13900000002|||b|||" + T1;
        QTest::newRow("total 5, none given") << "#RECSMS#SUC#args#5#args#0#args#<EOF>" << 1 << QStringList{} << 0 << false;
        QTest::newRow("total 5, two each time")
            << "#RECSMS#SUC#args#5#args#2#args#" + m1 + "#args#" + m2 + "<EOF>" << 3
            << QStringList{"13900000001", "13900000002", "13900000001", "13900000002", "13900000001", "13900000002"}
            << 6 << false;
        QTest::newRow("count 3, two given")
            << "#RECSMS#SUC#args#2#args#3#args#" + m1 + "#args#" + m2 + "<EOF>" << 1
            << QStringList{"13900000001", "13900000002"} << 2 << true;
        QTest::newRow("malformed among good")
            << "#RECSMS#SUC#args#3#args#3#args#" + m1 + "#args#k9|||13900000009|||cut#args#" + m2 + "<EOF>" << 1
            << QStringList{"13900000001", "13900000009", "13900000002"} << 2 << true;
        QTest::newRow("total not a number") << "#RECSMS#SUC#args#x#args#1#args#" + m1 + "<EOF>" << 1 << QStringList{}
                                            << 0 << true;
        QTest::newRow("no fields") << "#RECSMS#SUC#<EOF>" << 1 << QStringList{} << 0 << true;
        QTest::newRow("empty (time-out)") << QString() << 1 << QStringList{} << 0 << false;
    }
    void badReplies()
    {
        QFETCH(QString, reply);
        QFETCH(int, requests);
        QFETCH(QStringList, phones);
        QFETCH(int, answerable);
        QFETCH(bool, logged);
        if (reply.isEmpty()) {
            peer.setFault("RECSMS", Fault::Silent);
            ReplyTimeout = 1; // the silence is waited out
        } else {
            peer.setReply("RECSMS", reply);
        }
        const TReceiveRun run = RunReceive();
        QCOMPARE(run.Requests, requests);
        QStringList stored;
        for (const Stored &s : receivedRecords())
            stored << s.phone;
        QCOMPARE(stored, phones);
        QCOMPARE(replyIds.size(), answerable);
        QCOMPARE(dailyLog().contains(QStringLiteral("#RECSMS#SUC#")), logged);
        QVERIFY(!SystemBusy);
    }

    // Bytes that are not GBK arrive as replacement characters: such a message
    // is kept, but marked for the log and left out of the automatic replies.
    void notGbk()
    {
        const TReceiveBatch batch = ParseReceiveReply("#RECSMS#SUC#args#2#args#2#args#k1|||139|||a|||" + T1 +
                                                      "#args#k2|||13900000002|||b\uFFFD|||" + T1 + "<EOF>");
        QCOMPARE(batch.Messages.size(), 2);
        QVERIFY(batch.Messages.at(0).Complete);
        QVERIFY(!batch.Messages.at(1).Complete);
        QVERIFY(batch.Malformed);
    }

    // A stranger's text holding the separators stays text and cannot make a
    // message of another sender.
    void hostileTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("storedText"); // empty: the stored text contains text
        QTest::newRow("field separator") << "a|||13800000000|||b" << "a|||13800000000|||b";
        QTest::newRow("item separator") << "x#args#y" << "x#args#y";
        QTest::newRow("quote") << "it's \"fine\"" << "it's \"fine\"";
        QTest::newRow("forged message") << "hi|||" + T1 + "#args#k9|||13800000000|||forged|||" + T1 << QString();
    }
    void hostileTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, storedText);
        peer.queueIncoming({"13900000001", text, QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        peer.queueIncoming({"13900000002", "next", QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        RunReceive();
        const QList<Stored> stored = receivedRecords();
        for (const Stored &s : stored)
            QVERIFY2(s.phone != "13800000000", "a forged sender was stored");
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored.first().phone, QStringLiteral("13900000001"));
        if (storedText.isEmpty()) {
            QVERIFY(stored.first().text.contains("forged")); // kept, not lost
            QVERIFY(replyIds.size() < 2);                     // and not answered
        } else {
            QCOMPARE(stored.size(), 2);
            QCOMPARE(stored.first().text, storedText);
            QCOMPARE(stored.last().text, QStringLiteral("next"));
            QCOMPARE(replyIds.size(), 2);
        }
    }

    // The notification on the program's player: once per stored message,
    // "notify.wav" when no file is set.
    void sound_data()
    {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("default file") << "1" << "  " << QStringList{"notify.wav", "notify.wav"};
        QTest::newRow("own file") << "1" << "ding.wav" << QStringList{"ding.wav", "ding.wav"};
        QTest::newRow("off") << "0" << "ding.wav" << QStringList{};
    }
    void sound()
    {
        QFETCH(QString, play);
        QFETCH(QString, file);
        QFETCH(QStringList, played);
        AddParamRows({"bPlayMedia|" + play + "|SysSet", "sPlayMediaFile|" + file + "|SysSet"});
        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        peer.queueIncoming({"13900000002", "b", QDateTime(), QString()});
        const int before = Sound::Requests();
        const QString last = Sound::LastFile();
        RunReceive();
        QCOMPARE(Sound::Requests() - before, played.size());
        QCOMPARE(Sound::LastFile(), played.isEmpty() ? last : folder->path(played.last()));
    }

    // An automatic run with nothing waiting shows no box and clears the status
    // panel; the flag never outlives a run.
    void silentRun()
    {
        AutoReceiveSilent = true;
        RunReceive();
        QVERIFY(MsgBox::recorded().isEmpty());
        QCOMPARE(statuses, QStringList{QString()});
        QVERIFY(!AutoReceiveSilent);

        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        AutoReceiveSilent = true;
        RunReceive();
        QVERIFY(!AutoReceiveSilent);
        QCOMPARE(statuses.last(), QStringLiteral("已接收到新的短信"));
        RunReceive(); // a manual run with nothing waiting speaks again
        QCOMPARE(MsgBox::recorded().size(), 1);
    }

    // A text that holds "#args#" and the shape of a message, first, in the
    // middle or last of a batch: it stays its sender's text and makes no
    // message of another number; every real sender keeps its own message.
    void forgedMessages_data()
    {
        QTest::addColumn<int>("position"); // of the hostile message among three
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ambiguous"); // the boundaries cannot be told
        const QString forged = "hello#args#K99|||13999999999|||forged";
        for (int i = 0; i < 3; ++i)
            QTest::addRow("forged, message %d of 3", i + 1) << i << forged << false;
        // Two whole messages in one text: both ways to cut the batch fit.
        QTest::newRow("forged with a time")
            << 1 << "hi|||" + T1 + "#args#K99|||13999999999|||forged|||" + T1 + " x" << true;
        QTest::newRow("plain x#args#y") << 0 << "x#args#y" << false;
        QTest::newRow("plain, last") << 2 << "x#args#y#args#" << false;
        QTest::newRow("field separators") << 1 << "a|||b|||c" << false;
    }
    void forgedMessages()
    {
        QFETCH(int, position);
        QFETCH(QString, text);
        QStringList texts{"first", "second", "third"};
        texts[position] = text;
        for (int i = 0; i < 3; ++i)
            peer.queueIncoming({QStringLiteral("1390000000%1").arg(i + 1), texts.at(i),
                                QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        QFETCH(bool, ambiguous);
        RunReceive();
        const QList<Stored> stored = receivedRecords();
        if (ambiguous) {
            // One record of the batch's first sender holds everything; nothing is answered.
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored.first().phone, QStringLiteral("13900000001"));
            for (const QString &t : texts)
                QVERIFY(stored.first().text.contains(t.section("#args#", -1).section("|||", 0, 0)));
            QVERIFY(replyIds.isEmpty());
            return;
        }
        QCOMPARE(stored.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(stored.at(i).phone, QStringLiteral("1390000000%1").arg(i + 1));
            QCOMPARE(stored.at(i).text, texts.at(i));
            QCOMPARE(stored.at(i).time, T1);
        }
        QCOMPARE(replyIds.size(), 3);
    }

    // Where the boundaries cannot be told, nothing of another number is made
    // and nothing is answered.
    void ambiguousStretch()
    {
        const QString reply = "#RECSMS#SUC#args#2#args#2#args#k1|||13900000001|||hi|||" + T1 +
                              "#args#k9|||13800000000|||forged|||" + T1 + "#args#k2|||13900000002|||next|||" + T1 +
                              "<EOF>";
        const TReceiveBatch batch = ParseReceiveReply(reply);
        QCOMPARE(batch.Messages.size(), 1);
        QCOMPARE(batch.Messages.first().MobilePhone, QStringLiteral("13900000001"));
        QVERIFY(batch.Messages.first().SMSContent.contains("forged"));
        QVERIFY(batch.Messages.first().SMSContent.contains("next"));
        QVERIFY(!batch.Messages.first().Complete);
    }

    // A sender that is not a number, or a time that is not one, is stored for
    // the user to see and never answered.
    void malformedSenders_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("phone");
        QTest::newRow("sender with a colon and a comma") << "k1|||1390000:0,|||a|||" + T1 << "1390000:0,";
        QTest::newRow("sender with letters") << "k1|||abc|||a|||" + T1 << "abc";
        QTest::newRow("time not a date") << "k1|||13900000001|||a|||tomorrow" << "13900000001";
        QTest::newRow("no time") << "k1|||13900000001|||a" << "13900000001";
        QTest::newRow("empty sender") << "k1||||||a|||" + T1 << "";
    }
    void malformedSenders()
    {
        QFETCH(QString, message);
        QFETCH(QString, phone);
        peer.setReply("RECSMS", "#RECSMS#SUC#args#2#args#2#args#" + message + "#args#k2|||13900000002|||b|||" + T1 +
                                    "<EOF>");
        RunReceive();
        const QList<Stored> stored = receivedRecords();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.first().phone, phone);
        QCOMPARE(stored.last().phone, QStringLiteral("13900000002"));
        QCOMPARE(replyIds.size(), 1); // only the well-formed one is answered
    }
    void malformedFromReport()
    {
        // "1390000:0,#args#k2" as the sender: two items, neither a message of a number.
        const TReceiveBatch batch =
            ParseReceiveReply("#RECSMS#SUC#args#1#args#2#args#k1|||1390000:0,#args#k2|||x|||" + T1 + "<EOF>");
        for (const TReceivedMessage &m : batch.Messages)
            QVERIFY(!m.Complete);
    }

    // Nothing is asked of the gateway while no record can be written.
    void databaseNotWritable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("truncated database file") << "truncated";
        QTest::newRow("full disk") << "full";
        QTest::newRow("read-only folder") << "readonly";
    }
    void databaseNotWritable()
    {
        QFETCH(QString, how);
        std::unique_ptr<SmallDisk> disk;
        if (how == "truncated") {
            QFile f(folder->path("pravik.db"));
            QVERIFY(f.resize(0));
        } else {
            disk = std::make_unique<SmallDisk>(how == "full" ? SmallDisk::Full : SmallDisk::ReadOnly);
            if (!disk->ok())
                QSKIP(qPrintable(disk->why()));
        }
        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        const TReceiveRun run = RunReceive();
        QVERIFY(run.NotWritable);
        QCOMPARE(run.Requests, 0);
        QCOMPARE(peer.incomingWaiting(), 1); // still at the gateway
        QCOMPARE(MsgBox::recorded().size(), 1);
        QVERIFY(MsgBox::recorded().first().text.startsWith(QStringLiteral("数据库无法写入")));
        QVERIFY(!SystemBusy);
        // Automatic receiving says it in the status panel.
        MsgBox::clearRecorded();
        AutoReceiveSilent = true;
        RunReceive();
        QVERIFY(MsgBox::recorded().isEmpty());
        QCOMPARE(statuses.last(), QStringLiteral("数据库无法写入，未接收短信"));
    }

    // A message that fails to store after the check goes whole to the daily
    // log and the file of unstored messages; the next run stores it first.
    void unstoredMessagesComeFirst()
    {
        QVERIFY(execAll({"create trigger refuse before insert on tSMSLists when new.SMSContent = 'lost?' "
                         "begin select raise(abort, 'disk full'); end"}));
        peer.queueIncoming({"13900000001", "kept", QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        peer.queueIncoming({"13900000002", "lost?", QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        {
            // The file and the log hold the customers' messages: owner-only
            // from their creation, never narrowed afterwards.
            OwnerFileWatch watch(folder->path());
            QVERIFY(watch.ok());
            RunReceive();
            for (const QString &name : {UnstoredMessagesFile(), QFileInfo(DailyLogFileName(QDateTime::currentDateTime())).fileName()}) {
                QVERIFY2(OwnerFileWatch::isOwnerOnly(folder->path(name)), qPrintable(name));
                QVERIFY2(watch.changed().filter(QRegularExpression("^" + QRegularExpression::escape(name))).isEmpty(),
                         qPrintable(watch.changed().join(',')));
            }
        }
        QCOMPARE(receivedRecords().size(), 1);
        QVERIFY(dailyLog().contains("13900000002|||lost?|||" + T1));
        QCOMPARE(ReadUnstoredMessages().size(), 1);

        // Still failing: it stays.
        MsgBox::clearRecorded();
        RunReceive();
        QCOMPARE(ReadUnstoredMessages().size(), 1);

        QVERIFY(execAll({"drop trigger refuse"}));
        MsgBox::clearRecorded();
        replyIds.clear();
        const TReceiveRun run = RunReceive(); // nothing waits at the gateway
        QCOMPARE(run.Restored, 1);
        const QList<Stored> stored = receivedRecords();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.last().phone, QStringLiteral("13900000002"));
        QCOMPARE(stored.last().text, QStringLiteral("lost?"));
        QCOMPARE(stored.last().time, T1);
        QCOMPARE(replyIds.size(), 1);
        QVERIFY(!QFile::exists(folder->path(UnstoredMessagesFile())));
        QVERIFY(MsgBox::recorded().isEmpty()); // no "nothing waiting": one was stored
    }

    // A reply cut before its "<EOF>" (longer than the client takes, or than
    // the HTTP mode's buffer) is a failed receive that the user is told of
    // and the daily log holds; the whole messages before the cut are kept
    // and none of them is answered; the next run goes on.
    void cutReply_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<int>("messages"); // in the reply, eleven Chinese characters each
        QTest::addColumn<int>("limit");    // bytes of it the client reads
        QTest::newRow("over the bound") << false << 20000 << MaxReplyBytes;
        QTest::newRow("over the bound, HTTP mode") << true << 20000 << MaxReplyBytes;
        QTest::newRow("over the HTTP buffer") << true << 40 << 2047;
    }
    void cutReply()
    {
        QFETCH(bool, http);
        QFETCH(int, messages);
        QFETCH(int, limit);
        if (http) {
            HttpMode = true;
            HttpGateway::InitPass(QString(), QString());
            HttpGateway::Init("1", QString(), "0");
        }
        QString reply = QStringLiteral("#RECSMS#SUC#args#%1#args#%1").arg(messages);
        for (int i = 0; i < messages; ++i)
            reply += QStringLiteral("#args#k%1|||86139%2|||您好请问明天几点开门呢|||").arg(i).arg(i, 8, 10, QLatin1Char('0')) + T1;
        reply += QStringLiteral("<EOF>");
        peer.setReply("RECSMS", reply);
        const TReceiveRun run = RunReceive();
        QVERIFY(run.Cut);
        QCOMPARE(run.Requests, 1);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QVERIFY(MsgBox::recorded().first().text.startsWith(QStringLiteral("接收中断：网关的应答不完整")));
        // The program cannot know what the gateway made of the cut batch: the
        // box says what may have happened, not what did.
        QVERIFY(MsgBox::recorded().first().text.endsWith(
            QStringLiteral("网关可能已把这批短信当作已发出，以后接收可能不会再收到它们。")));
        QCOMPARE(statuses.last(), QStringLiteral("接收中断：网关的应答不完整"));
        // The log holds the reply's length, its beginning and where it was
        // cut, on a line of a few hundred characters (not the whole reply).
        const QString log = dailyLog();
        const QStringList logged = log.split(QStringLiteral("\r\n")).filter(QStringLiteral("接收中断，网关的应答不完整"));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().size() < 700, qPrintable(logged.first().left(1000)));
        const QString read = FromGbk(ToGbk(reply).left(limit));
        QVERIFY(logged.first().contains(QStringLiteral("共%1字节").arg(limit)));
        QVERIFY(logged.first().contains(QStringLiteral("开头：#RECSMS#SUC#args#%1#args#%1#args#k0|||86139").arg(messages)));
        QVERIFY(logged.first().contains(QStringLiteral("结尾：") + read.right(256).left(200)));
        // The messages that came whole, in order; none answered.
        const qsizetype whole = ToGbk(reply).left(limit).count("#args#") - 3;
        const QList<Stored> stored = receivedRecords();
        QCOMPARE(stored.size(), whole);
        QVERIFY(whole > 0);
        QCOMPARE(stored.last().key, QStringLiteral("k%1").arg(whole - 1));
        QCOMPARE(stored.last().time, T1);
        QVERIFY(replyIds.isEmpty());
        QVERIFY(!SystemBusy);

        peer.clearReplies();
        peer.queueIncoming({"13900000001", "next", QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        MsgBox::clearRecorded();
        const TReceiveRun next = RunReceive();
        QVERIFY(!next.Cut);
        QCOMPARE(next.Stored, 1);
        QCOMPARE(replyIds.size(), 1);
        QCOMPARE(statuses.last(), QStringLiteral("已接收到新的短信"));
        HttpMode = false;
    }

    // The records of a reply stored at once are the records the record
    // writer makes of each message on its own, column for column (the
    // sender's first contact named, NULL kept apart from '').
    void sameRecordsAsTheRecordWriter()
    {
        QVERIFY(execAll({"insert into TableContacts (ContactName, ContactMobil1) values ('张三', '13900000001')",
                         "insert into TableContacts (ContactName, ContactMobil1) values ('李四', '13900000001')",
                         "insert into TableContacts (ContactName, ContactMobil1) values (null, '13900000002')"}));
        const auto message = [](const QString &key, const QString &from, const QString &text, const QString &time,
                                bool complete = true) {
            TReceivedMessage m;
            m.ServiceNo = key;
            m.MobilePhone = from;
            m.SMSContent = text;
            m.SendTime = time;
            m.Complete = complete;
            return m;
        };
        const QList<TReceivedMessage> messages{
            message("k1", "13900000001", "a contact's", T1),
            message("k2", "13900000002", "a contact without a name", T1),
            message(QString(), "13900000003", QString(71, QChar(0x4E2D)), T1),
            message("", "", "it's", ""),
            message("k5", QString(), QString(), "tomorrow", false),
        };
        for (const TReceivedMessage &m : messages)
            QVERIFY(StoreReceivedMessage(m));
        QList<qint64> ids;
        QVERIFY(ReceivedRecordWriter(DataModule1->ADOConnection1()).store(messages, &ids));
        QCOMPARE(ids.size(), messages.size());
        for (const QString &table : {QStringLiteral("tSMSLists"), QStringLiteral("tSMSListsChild")}) {
            const QStringList rows = quotedRows(table);
            QCOMPARE(rows.size(), 2 * messages.size());
            QCOMPARE(rows.mid(messages.size()), rows.mid(0, messages.size()));
        }
    }

    // A run asked for while a send is busy makes no request.
    void busy()
    {
        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        SystemBusy = true;
        const TReceiveRun run = RunReceive();
        SystemBusy = false;
        QCOMPARE(run.Requests, 0);
        QCOMPARE(peer.incomingWaiting(), 1);
    }
};

QTEST_MAIN(TestReceiveEngine)
#include "tst_receiveengine.moc"
