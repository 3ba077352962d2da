// Charge-on-behalf against the gateway peer: the rules fetched and kept, the
// batches fetched and priced with the monthly caps, the area step; and the
// number-area lookup on a small fixture.
#include "data/appglobals.h"
#include "receive/chargeonbehalf.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "gateway/serviceguards.h"
#include "messagebox.h"
#include "core/contacts/numberarea.h"
#include "programfolder.h"
#include "readback.h"
#include "testdefaults.h"
#include "receive/receiveengine.h"
#include "send/recordwriter.h"
#include "send/sendstate.h"
#include "widgets/progresswindows.h"

#include <QProgressBar>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Runs the charge-on-behalf code against a local gateway peer and reads its effects back from the
// database and the program folder. init gives each test its own folder on the peer, a new progress
// window whose bar positions are collected, and reset charge hooks that count finished runs;
// cleanup undoes these in reverse order. Each test queues messages or sets rule replies on the
// peer, calls a fetch, receive or area function, then compares rows from chargeRecords and
// ruleRows with the expected text. Charged holds one stored charge row, in the column order of
// chargeRecords' select.
struct Charged {
    QString phone, text;
    double price;
    int type;
    QString time, link, sheng, shi;
};

// Reads every charge row (SMSType 3) in SMSId order, so the list follows the order in which the
// peer queued the messages; columns map by position into Charged, and an empty table gives an
// empty list.
QList<Charged> chargeRecords()
{
    QList<Charged> list;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select MobilePhone, SMSContent, Price, Type, Sendtime, ServiecNoExt, sheng, shi from tSMSLists "
           "where SMSType=3 order by SMSId");
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toInt(),
                     q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString()});
    return list;
}

QStringList ruleRows()
{
    // Each fee rule as one '|'-joined string in ID order; a null LimitPirce shows as '-', which is
    // how rules without a monthly cap appear in the expected data, e.g. "BY|1|10|-|10662|联通".
    return rows("select Command, Type, price, coalesce(LimitPirce,'-'), ReplyNum, NetType from feeset order by ID",
                '|');
}

// A small fixture of the area file: columns in an order of their own, GBK.
const QString AreaFixture = QStringLiteral("name,tel,sheng,shi\r\n"
                                           "移动全球通,1390591,福建,福州\r\n"
                                           "移动神州行,1390592,福建,厦门\r\n"
                                           "联通如意通,1300592,福建,厦门\r\n"
                                           "联通,1300100,北京,北京\r\n"
                                           "移动,1390100,北京,北京\r\n"
                                           "移动,1390100,北京,重复\r\n"
                                           "移动,1391111,0591,福州\r\n");

} // namespace

class TestChargeOnBehalf : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    // Replaced in each init, so every test starts from its own folder; reset in cleanup only after
    // the hooks and the progress window are gone.
    std::unique_ptr<ProgramFolder> folder;
    // Every value the general progress window's bar takes during the current test, in order.
    QList<int> positions;
    // How many times the charge run's finished hook fired in the current test.
    int finished = 0;

    void queue(const QString &from, const QString &text, const QString &time)
    {
        // The link id is "L" followed by the text, so a stored link shows which queued message it
        // came from: text T6 gives LT6.
        peer.queueCharge({from, text, time, QStringLiteral("L") + text, QString()});
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        positions.clear();
        finished = 0;
        // The positions the general progress window shows, from a new window.
        FreePoolProcessForm();
        connect(EnsurePoolProcessForm()->ProgressBar1, &QProgressBar::valueChanged, this,
                [this](int position) { positions << position; });
        // Hooks go back to their defaults before the counter is attached, so no hook set by an
        // earlier test stays in place.
        ChargeHooks() = TChargeHooks();
        ChargeHooks().finished = [this] { ++finished; };
    }
    void cleanup()
    {
        // The hooks are reset before the progress window is freed, because the finished lambda
        // captures this test object.
        ChargeHooks() = TChargeHooks();
        FreePoolProcessForm();
        folder.reset();
    }

    // GETSPTYPE replies taken apart: kinds and networks mapped; a short row
    // or a price that is no number refuses the whole reply.
    void parseRules_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("rows"); // command|type|price|limit|reply|network
        // Rows in a reply are split on "@#@" and fields on "|||"; an empty body after SUC is
        // accepted with no rows.
        QTest::newRow("empty") << "#GETSPTYPE#SUC#<EOF>" << true << QStringList{};
        // Kind 1 becomes 0 and kind 2 becomes 1; networks 1 and 2 become the two network names; an
        // empty fourth field becomes a null limit, read back as '-'.
        QTest::newRow("two rows") << "#GETSPTYPE#SUC#A|||1|||2|||5|||10661|||1@#@BY|||2|||10||||||10662|||2<EOF>"
                                  << true << QStringList{"A|0|2|5|10661|移动", "BY|1|10|-|10662|联通"};
        // Kind 7 is kept as 7; network 3 maps to a third name and network 9 to an empty name.
        QTest::newRow("network 3 and 9, kind other")
            << "#GETSPTYPE#SUC#C|||7|||1.5|||3|||1|||3@#@D|||1|||1|||1|||1|||9<EOF>" << true
            << QStringList{"C|7|1.5|3|1|小灵通", "D|0|1|1|1|"};
        QTest::newRow("trailing separator") << "#GETSPTYPE#SUC#A|||1|||2|||5|||1|||1@#@<EOF>" << true
                                            << QStringList{"A|0|2|5|1|移动"};
        // A row with fewer than six fields fails the whole reply, even though the row before it is
        // complete.
        QTest::newRow("short row") << "#GETSPTYPE#SUC#A|||1|||2|||5|||1|||1@#@B|||1<EOF>" << false << QStringList{};
        QTest::newRow("price not a number") << "#GETSPTYPE#SUC#A|||1|||2);drop table feeset;--|||5|||1|||1<EOF>"
                                            << false << QStringList{};
        QTest::newRow("error") << "#GETSPTYPE#ERR#<EOF>" << false << QStringList{};
    }
    void parseRules()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QStringList, rows);
        QList<TFeeRule> rules;
        // Rejected replies stop here; accepted ones are stored and read back, so the mapping is
        // checked as written to feeset.
        QCOMPARE(ParseFeeRules(reply, &rules), ok);
        if (!ok)
            return;
        QVERIFY(StoreFeeRules(rules));
        QCOMPARE(ruleRows(), rows);
    }

    // "获取参数" against the peer: the rules replace the old ones, with
    // quotes kept as text; a reply that cannot be read leaves them.
    void fetchRules()
    {
        // An earlier rule that a successful fetch must replace.
        QVERIFY(StoreFeeRules({TFeeRule{"OLD", 0, 1.0, std::nullopt, "1", ""}}));
        peer.setFeeRules({QString("KF'1|||1|||2|||5|||1066'8|||1"), QString("BY|||2|||10||||||10662|||2")});
        QVERIFY(FetchFeeRules());
        QCOMPARE(ruleRows(), (QStringList{"KF'1|0|2|5|1066'8|移动", "BY|1|10|-|10662|联通"}));
        QCOMPARE(peer.transcript().last().fields, QStringList{"DEMO"});

        peer.setFeeRules({"X|||1|||abc|||5|||1|||1"});
        // A price that is no number fails the fetch without touching feeset, so both rows from the
        // previous fetch remain, and exactly one message box is raised.
        QVERIFY(!FetchFeeRules());
        QCOMPARE(ruleRows().size(), 2);
        QCOMPARE(MsgBox::recorded().size(), 1);

        peer.setServiceOpen(ChargeOnBehalfService, false, "未开通");
        MsgBox::clearRecorded();
        QVERIFY(!FetchFeeRules());
        QCOMPARE(ruleRows().size(), 2);
        // Passes whether or not the closed service stops the request before it is sent: either no
        // GETSPTYPE word was seen, or only the two from the earlier fetches.
        QVERIFY(!peer.words().contains("GETSPTYPE") || peer.words().count("GETSPTYPE") == 2);
    }

    // Pricing over the gateway's batches: per message with a monthly cap,
    // monthly once per number and month, the first rule that begins the text.
    void pricing_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QStringList>("messages"); // number|text|time
        QTest::addColumn<QList<double>>("prices");
        const QString jan = "2026-1-5 10:00:00", jan2 = "2026-1-31 23:59:59", feb = "2026-2-1 00:00:00";
        // With price 2 and limit 5, the first two January messages from 139 cost 4 in total. A
        // third would make 6, so it costs 0. February starts a new month at 2, and 138 has a cap
        // of its own.
        QTest::newRow("price 2 limit 5, new month")
            << QStringList{"A|||1|||2|||5|||1|||1"}
            << QStringList{"139|A|" + jan, "139|A|" + jan, "139|A|" + jan2, "139|A|" + feb, "138|A|" + jan}
            << QList<double>{2, 2, 0, 2, 2};
        // 2 + 2 meets the cap of 4 exactly; a third charge would exceed it, so it is 0.
        QTest::newRow("price 2 limit 4: the limit reached exactly")
            << QStringList{"A|||1|||2|||4|||1|||1"} << QStringList{"139|A|" + jan, "139|A|" + jan, "139|A|" + jan}
            << QList<double>{2, 2, 0};
        // A price above the cap is charged once in full (6 > 5), then nothing more that month.
        QTest::newRow("price 6 limit 5") << QStringList{"A|||1|||6|||5|||1|||1"}
                                         << QStringList{"139|A|" + jan, "139|A|" + jan} << QList<double>{6, 0};
        QTest::newRow("no limit") << QStringList{"A|||1|||0.3||||||1|||1"}
                                  << QStringList{"139|A|" + jan, "139|A|" + jan, "139|A|" + jan}
                                  << QList<double>{0.3, 0.3, 0.3};
        // The third 0.1 must still be charged, although 0.1+0.1+0.1 in doubles comes out slightly
        // above 0.3; only the fourth is 0.
        QTest::newRow("cents add up exactly") << QStringList{"A|||1|||0.1|||0.3|||1|||1"}
                                              << QStringList{"139|A|" + jan, "139|A|" + jan, "139|A|" + jan,
                                                             "139|A|" + jan}
                                              << QList<double>{0.1, 0.1, 0.1, 0};
        // Kind 2 charges its price once per number and month. BYx also begins with BY, so in
        // January it costs 0, while February charges 139 and 138 once each.
        QTest::newRow("monthly") << QStringList{"BY|||2|||10||||||1|||1"}
                                 << QStringList{"139|BY|" + jan, "139|BYx|" + jan2, "139|BY|" + feb, "138|BY|" + feb}
                                 << QList<double>{10, 0, 10, 10};
        // Rules are tried in order and the first prefix wins: ABC matches A before AB, so it costs
        // 1, not 9.
        QTest::newRow("A before AB") << QStringList{"A|||1|||1||||||1|||1", "AB|||2|||9||||||1|||1"}
                                     << QStringList{"139|ABC|" + jan} << QList<double>{1};
        QTest::newRow("no rule") << QStringList{"A|||1|||1||||||1|||1"} << QStringList{"139|Z|" + jan}
                                 << QList<double>{0};
        // The leading 86 is stripped before the cap is counted, so both messages share one cap of
        // 2: 2, then 0.
        QTest::newRow("86 removed, counted as one number")
            << QStringList{"A|||1|||2|||2|||1|||1"} << QStringList{"86139|A|" + jan, "139|A|" + jan}
            << QList<double>{2, 0};
    }
    void pricing()
    {
        QFETCH(QStringList, rules);
        QFETCH(QStringList, messages);
        QFETCH(QList<double>, prices);
        peer.setFeeRules(rules);
        QVERIFY(FetchFeeRules());
        // With two messages per batch, the longer rows span several requests, so caps must carry
        // across batches.
        peer.setChargeBatchSize(2);
        for (const QString &m : messages) {
            const QStringList f = m.split('|');
            queue(f.at(0), f.at(1), f.at(2));
        }
        const TChargeRun run = RunChargeReceive();
        QCOMPARE(run.Stored, messages.size());
        const QList<Charged> stored = chargeRecords();
        QCOMPARE(stored.size(), prices.size());
        for (int i = 0; i < prices.size(); ++i) {
            QCOMPARE(stored.at(i).price, prices.at(i));
            QVERIFY(!stored.at(i).phone.startsWith("86"));
        }
    }

    // Batches: every request until the total arrived, "<EOF>" off the last
    // time, link ids kept; nothing waiting says so; a batch without messages ends.
    void batches()
    {
        // Seven messages at three per batch arrive as 3, 3 and 1, so the bar moves to 3, 6 and 7,
        // and the run makes three requests.
        peer.setChargeBatchSize(3);
        for (int i = 0; i < 7; ++i)
            queue(QStringLiteral("8613900000%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("T%1").arg(i),
                  "2026-3-4 5:06:07");
        const TChargeRun run = RunChargeReceive();
        QCOMPARE(run.Requests, 3);
        QCOMPARE(positions, (QList<int>{3, 6, 7}));
        QCOMPARE(finished, 1);
        const QList<Charged> stored = chargeRecords();
        QCOMPARE(stored.size(), 7);
        // The sender's time 2026-3-4 5:06:07 is stored zero-padded.
        QCOMPARE(stored.last().time, QStringLiteral("2026-03-04 05:06:07"));
        QCOMPARE(stored.last().link, QStringLiteral("LT6"));
        // The first sender, 8613900000000, is stored without its 86.
        QCOMPARE(stored.first().phone, QStringLiteral("13900000000"));
        // After the run, the received count and the busy flag are back at rest.
        QCOMPARE(ReceivedSoFar, 0);
        QVERIFY(!SystemBusy);

        MsgBox::clearRecorded();
        // The queue is now empty, so the run reports nothing waiting and shows one message box.
        const TChargeRun none = RunChargeReceive();
        QVERIFY(none.NothingWaiting);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("没有要接收的代扣费内容!"));

        // A canned reply with no messages in it ends the run after one request.
        peer.setReply("RECGX", "#RECGX#SUC#args#5#args#0#args#<EOF>");
        QCOMPARE(RunChargeReceive().Requests, 1);

        // While SystemBusy is set, the run is refused with a message; the flag is cleared
        // afterwards so it does not carry into later tests.
        SystemBusy = true;
        MsgBox::clearRecorded();
        QVERIFY(RunChargeReceive().Refused);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("系统忙，请重新接收!"));
        SystemBusy = false;
    }

    // A batch over 1024 bytes arrives whole; a text holding the separators
    // stays one message.
    void largeAndHostile()
    {
        peer.setChargeBatchSize(20);
        // Ten texts of 120 copies of one CJK character, well over 1024 bytes in a single batch of
        // twenty, must arrive whole.
        const QString longText = QString(120, QChar(0x4E2D));
        for (int i = 0; i < 10; ++i)
            queue("13900000001", longText, "2026-3-4 5:06:07");
        // A text holding the field separators and a quote must be stored as one message, with its
        // text unchanged.
        peer.queueCharge({"13900000002", "A#args#B|||C'", "2026-3-4 5:06:07", "L9", QString()});
        QCOMPARE(RunChargeReceive().Stored, 11);
        const QList<Charged> stored = chargeRecords();
        QCOMPARE(stored.size(), 11);
        QCOMPARE(stored.at(9).text, longText);
        QCOMPARE(stored.last().text, QStringLiteral("A#args#B|||C'"));
        QCOMPARE(stored.last().time, QStringLiteral("2026-03-04 05:06:07"));
    }

    // The area step after a fetch: province and city by the first seven
    // digits; without the file nothing changes.
    void areaStep()
    {
        // Three senders: one with 86 whose first seven digits, 1390592, are in the fixture, one
        // whose 1300100 is, and 1999999, which is not.
        queue("8613905921234", "X", "2026-3-4 5:06:07");
        queue("13001000000", "X", "2026-3-4 5:06:07");
        queue("1999999", "X", "2026-3-4 5:06:07");
        RunChargeReceive();
        QCOMPARE(chargeRecords().first().shi, QString()); // no file yet
        folder->write(AreaFileName(), ToGbk(AreaFixture));
        // Once the GBK fixture is written, two of the three rows get an area, and the call returns
        // that count.
        QCOMPARE(FillChargeAreas(), 2);
        const QList<Charged> stored = chargeRecords();
        // 1390592 matches the second fixture row and 1300100 the fourth; the third sender stays
        // without a city.
        QCOMPARE(stored.at(0).sheng + stored.at(0).shi, QStringLiteral("福建厦门"));
        QCOMPARE(stored.at(1).sheng + stored.at(1).shi, QStringLiteral("北京北京"));
        QCOMPARE(stored.at(2).shi, QString());
    }

    // The lookup window's engine on the fixture.
    void lookup_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("11 digits") << true << "13905921234" << int(AreaLookup::Found) << "福建,厦门";
        QTest::newRow("7 digits") << true << "1300592" << int(AreaLookup::Found) << "福建,厦门";
        QTest::newRow("6 digits") << true << "130059" << int(AreaLookup::TooShort) << "请输入手机号前7位";
        QTest::newRow("unknown") << true << "1770000" << int(AreaLookup::NotFound) << "找不到";
        // 1390100 is listed twice, and the first row's city wins.
        QTest::newRow("listed twice: the first") << true << "1390100" << int(AreaLookup::Found) << "北京,北京";
        // Input with a quote in it ends as NotFound.
        QTest::newRow("quote") << true << "139'--1" << int(AreaLookup::NotFound) << "找不到";
        QTest::newRow("no file") << false << "1390592" << int(AreaLookup::NoFile)
                                 << "号码归属地数据文件tel_.txt不存在";
    }
    void lookup()
    {
        QFETCH(bool, file);
        QFETCH(QString, input);
        QFETCH(int, result);
        QFETCH(QString, text);
        // init gives each row a fresh folder, so the no-file row sees no area file.
        if (file)
            folder->write(AreaFileName(), ToGbk(AreaFixture));
        QString shown;
        QCOMPARE(int(LookupArea(input, &shown)), result);
        QCOMPARE(shown, text);
    }

    // The province/city tree: "0591" left out, kept in dc.txt, prefixes by
    // city and network.
    void areaTree()
    {
        folder->write(AreaFileName(), ToGbk(AreaFixture));
        QList<TAreaRow> rows;
        QVERIFY(LoadAreaFile(&rows));
        const QList<TProvince> tree = BuildAreaTree(rows);
        // The row with 0591 in the province column is left out, so only two provinces remain, in
        // file order.
        QCOMPARE(tree.size(), 2);
        QCOMPARE(tree.at(0).name, QStringLiteral("福建"));
        QCOMPARE(tree.at(0).cities, (QStringList{"福州", "厦门"}));
        // The duplicate 1390100 row still adds its own city name.
        QCOMPARE(tree.at(1).cities, (QStringList{"北京", "重复"}));
        QVERIFY(SaveAreaTree(tree));
        QCOMPARE(folder->read(AreaTreeFileName()), ToGbk("福建\r\n\t福州\r\n\t厦门\r\n北京\r\n\t北京\r\n\t重复\r\n"));
        QList<TProvince> again;
        QVERIFY(LoadAreaTree(&again));
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(1).cities, tree.at(1).cities);
        // Prefixes come in file order for the chosen cities; with the network 联通, only the two 联通
        // rows remain.
        QCOMPARE(PrefixesOfCities(rows, {"厦门"}, QString()), (QStringList{"1390592", "1300592"}));
        QCOMPARE(PrefixesOfCities(rows, {"厦门", "北京"}, "联通"), (QStringList{"1300592", "1300100"}));
        // Choosing no cities gives no prefixes.
        QCOMPARE(PrefixesOfCities(rows, {}, QString()), QStringList{});
    }
};

QTEST_MAIN(TestChargeOnBehalf)
#include "tst_chargeonbehalf.moc"
