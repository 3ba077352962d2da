// The receive engine against the gateway peer: batches of a run, replies that
// announce more than they give, malformed and hostile messages.
#include "appglobals.h"
#include "datamodule.h"
#include "gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "receiveengine.h"
#include "recordwriter.h"
#include "sendstate.h"
#include "textroutines.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Fault = GatewayPeer::Fault;

namespace {

// One row of tSMSLists: ServiceNo, MobilePhone, SMSContent and Sendtime, each read as a string.
struct Stored {
    QString key, phone, text, time;
};

QList<Stored> receivedRecords()
{
    // Only rows with SMSType 2 are returned, in SMSId order, which is the order in which they were
    // stored.
    QList<Stored> list;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select ServiceNo, MobilePhone, SMSContent, Sendtime from tSMSLists where SMSType=2 order by SMSId");
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return list;
}

QString dailyLog()
{
    // Today's daily log, decoded from GBK. A missing file yields an empty string, so nothing
    // counts as logged.
    QFile f(DailyLogFileName(QDateTime::currentDateTime()));
    return f.open(QIODevice::ReadOnly) ? FromGbk(f.readAll()) : QString();
}

// Uses the same "yyyy-MM-dd hh:mm:ss" form that the tests parse for queued messages. Received
// times are expected to be stored exactly like this.
const QString T1 = QStringLiteral("2026-01-02 03:04:05");

} // namespace

// One gateway peer serves every test and is reset in init. The list and counter fields collect
// what the receive hooks report during a run.
class TestReceiveEngine : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    QList<int> positions;
    QStringList sounds;
    QStringList statuses;
    int refreshes = 0;
    QStringList replyIds; // NewRecordIds as the automatic replies saw them

private slots:
    // ServerPort is later taken from peer.port(), not from the 0 passed here.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        // The gateway and record-writer state, the connection settings and the busy and silent
        // flags are global. They are reset so that each run starts alike.
        ResetGatewayState();
        peer.reset();
        ServerHost = "127.0.0.1";
        ServerPort = QString::number(peer.port());
        AccountSerial = "DEMO";
        AccountPassword = "demo";
        // The small timeouts keep the Silent fault row short.
        ReplyTimeout = 1;
        LoginTimeout = 2;
        HttpMode = false;
        SystemBusy = false;
        AutoReceiveSilent = false;
        ResetRecordWriter();
        MsgBox::clearRecorded();
        positions.clear();
        sounds.clear();
        statuses.clear();
        refreshes = 0;
        replyIds.clear();
        // The hooks are first replaced with a default set, then filled in, so no hook from an
        // earlier test survives.
        TReceiveHooks &h = ReceiveHooks();
        h = TReceiveHooks();
        h.progress = [this](int position, int) { positions << position; };
        h.progressDone = [] {};
        h.playSound = [this](const QString &file) { sounds << file; };
        h.showStatus = [this](const QString &text) { statuses << text; };
        h.showReceivedRecords = [this] { ++refreshes; };
        // Copies the ids handed to the automatic replies, then clears NewRecordIds. replyIds
        // therefore holds only the ids of the last reply call.
        h.autoReply = [this] {
            replyIds = NewRecordIds.split(',', Qt::SkipEmptyParts);
            NewRecordIds.clear();
        };
    }
    void cleanup()
    {
        // The hooks capture this, so they are reset before the fixture's folder goes away.
        ReceiveHooks() = TReceiveHooks();
        folder.reset();
    }

    // A run fetches in rounds until the announced total has arrived.
    void rounds_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("batch");
        QTest::addColumn<QList<int>>("progress");
        // 25 waiting in batches of 10 gives positions 10, 20 and 25 over 3 requests.
        QTest::newRow("25 in 10/10/5") << 25 << 10 << QList<int>{10, 20, 25};
        QTest::newRow("one round") << 3 << 10 << QList<int>{3};
        QTest::newRow("one per round") << 4 << 1 << QList<int>{1, 2, 3, 4};
        // With nothing waiting, no progress is reported, but one request is still made, hence
        // qMax(1, 0) below.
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
        QCOMPARE(positions, progress);
        QCOMPARE(run.Requests, qMax(1, int(progress.size())));
        // The peer sees one RECSMS word for each request the run reports.
        QCOMPARE(peer.words().count("RECSMS"), run.Requests);
        const QList<Stored> stored = receivedRecords();
        QCOMPARE(stored.size(), waiting);
        for (int i = 0; i < waiting; ++i) {
            QCOMPARE(stored.at(i).phone, QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
            QCOMPARE(stored.at(i).text, QStringLiteral("第%1条").arg(i));
            QCOMPARE(stored.at(i).time, T1); // also the last one of a reply: no "<EOF>"
        }
        // Every stored message is handed to the automatic replies.
        QCOMPARE(replyIds.size(), waiting);
        // ReceivedSoFar is back to 0 after the run.
        QCOMPARE(ReceivedSoFar, 0);
        // The list of received records is refreshed once per run that stored anything, not once
        // per round.
        QCOMPARE(refreshes, waiting ? 1 : 0);
        // Only a manual run with nothing waiting shows its one box.
        QCOMPARE(MsgBox::recorded().size(), waiting ? 0 : 1);
        if (!waiting)
            QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("没有要接收的短信!"));
        QVERIFY(!SystemBusy);
        QVERIFY(!AutoReceiveSilent);
    }

    // Replies that announce more than they hand over, or are malformed: the
    // run ends after a bounded number of requests, keeps every good message
    // and logs the reply.
    void badReplies_data()
    {
        // Replies have the form "#RECSMS#SUC#args#total#args#count#args#" followed by items joined
        // by "#args#" and then "<EOF>". Each item's fields are split by "|||".
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("phones"); // stored senders
        QTest::addColumn<int>("answerable");     // ids handed to the automatic replies
        QTest::addColumn<bool>("logged");
        const QString m1 = "k1|||8613900000001|||a|||" + T1;
        const QString m2 = "k2|||13900000002|||b|||" + T1;
        // A total of 5 with a count of 0 and no items ends after a single request.
        QTest::newRow("total 5, none given") << "#RECSMS#SUC#args#5#args#0#args#<EOF>" << 1 << QStringList{} << 0 << false;
        // The same reply answers every request. Two messages per round gives 2, 4, then 6, which
        // reaches the total of 5 after 3 requests, and all six messages are kept.
        QTest::newRow("total 5, two each time")
            << "#RECSMS#SUC#args#5#args#2#args#" + m1 + "#args#" + m2 + "<EOF>" << 3
            << QStringList{"13900000001", "13900000002", "13900000001", "13900000002", "13900000001", "13900000002"}
            << 6 << false;
        // The count says 3 but two items follow. Both items are kept and answered, and the reply
        // is logged.
        QTest::newRow("count 3, two given")
            << "#RECSMS#SUC#args#2#args#3#args#" + m1 + "#args#" + m2 + "<EOF>" << 1
            << QStringList{"13900000001", "13900000002"} << 2 << true;
        // The middle item has only three fields. It is stored but not answered, so three are
        // stored and two are answerable.
        QTest::newRow("malformed among good")
            << "#RECSMS#SUC#args#3#args#3#args#" + m1 + "#args#k9|||13900000009|||cut#args#" + m2 + "<EOF>" << 1
            << QStringList{"13900000001", "13900000009", "13900000002"} << 2 << true;
        // A total that is not a number stores nothing, and the reply is logged.
        QTest::newRow("total not a number") << "#RECSMS#SUC#args#x#args#1#args#" + m1 + "<EOF>" << 1 << QStringList{}
                                            << 0 << true;
        QTest::newRow("no fields") << "#RECSMS#SUC#<EOF>" << 1 << QStringList{} << 0 << true;
        // An empty reply column means the peer stays silent, and a silent reply leaves no log
        // line.
        QTest::newRow("empty (time-out)") << QString() << 1 << QStringList{} << 0 << false;
    }
    void badReplies()
    {
        QFETCH(QString, reply);
        QFETCH(int, requests);
        QFETCH(QStringList, phones);
        QFETCH(int, answerable);
        QFETCH(bool, logged);
        if (reply.isEmpty())
            peer.setFault("RECSMS", Fault::Silent);
        else
            peer.setReply("RECSMS", reply);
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
        // The first message, with its short number "139", is still complete. The second holds
        // U+FFFD, so it is incomplete and the batch is marked malformed.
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
        // The text holds a whole second item, with its own key, sender and time, behind an
        // "#args#".
        QTest::newRow("forged message") << "hi|||" + T1 + "#args#k9|||13800000000|||forged|||" + T1 << QString();
    }
    void hostileTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, storedText);
        // A normal message follows the hostile one, so the check also covers the message after it.
        peer.queueIncoming({"13900000001", text, QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        peer.queueIncoming({"13900000002", "next", QDateTime::fromString(T1, "yyyy-MM-dd hh:mm:ss"), QString()});
        RunReceive();
        const QList<Stored> stored = receivedRecords();
        for (const Stored &s : stored)
            QVERIFY2(s.phone != "13800000000", "a forged sender was stored");
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored.first().phone, QStringLiteral("13900000001"));
        // In the forged case only the real first sender and the kept text are required. Fewer than
        // two ids may reach the automatic replies.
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

    // The notification: once per stored message, "notify.wav" when no file is set.
    void sound_data()
    {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("played");
        // A file setting of only spaces counts as unset, so the default "notify.wav" is used.
        QTest::newRow("default file") << "1" << "  " << QStringList{"notify.wav", "notify.wav"};
        QTest::newRow("own file") << "1" << "ding.wav" << QStringList{"ding.wav", "ding.wav"};
        QTest::newRow("off") << "0" << "ding.wav" << QStringList{};
    }
    void sound()
    {
        QFETCH(QString, play);
        QFETCH(QString, file);
        QFETCH(QStringList, played);
        // bPlayMedia switches the sound on or off, and sPlayMediaFile names the file.
        AddParamRows({"bPlayMedia|" + play + "|SysSet", "sPlayMediaFile|" + file + "|SysSet"});
        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        peer.queueIncoming({"13900000002", "b", QDateTime(), QString()});
        RunReceive();
        // Two stored messages give two plays, or none when bPlayMedia is "0".
        QCOMPARE(sounds, played);
    }

    // An automatic run with nothing waiting shows no box and clears the status
    // panel; the flag never outlives a run.
    void silentRun()
    {
        AutoReceiveSilent = true;
        RunReceive();
        QVERIFY(MsgBox::recorded().isEmpty());
        // A single empty status means the panel was cleared once.
        QCOMPARE(statuses, QStringList{QString()});
        QVERIFY(!AutoReceiveSilent);

        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        AutoReceiveSilent = true;
        RunReceive();
        QVERIFY(!AutoReceiveSilent);
        QCOMPARE(statuses.last(), QStringLiteral("已接收到新的短信"));
        // The previous run already reset AutoReceiveSilent, so this run shows the "nothing
        // waiting" box.
        RunReceive(); // a manual run with nothing waiting speaks again
        QCOMPARE(MsgBox::recorded().size(), 1);
    }

    // A run asked for while a send is busy makes no request.
    void busy()
    {
        peer.queueIncoming({"13900000001", "a", QDateTime(), QString()});
        SystemBusy = true;
        const TReceiveRun run = RunReceive();
        SystemBusy = false;
        QCOMPARE(run.Requests, 0);
        // No request is made, so the message is still waiting at the peer.
        QCOMPARE(peer.incomingWaiting(), 1);
    }
};

QTEST_MAIN(TestReceiveEngine)
#include "tst_receiveengine.moc"
