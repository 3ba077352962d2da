// What the user finds in the sent and failed records after a fault. A send
// that the disk stopped part-way leaves its records in the send journal; the
// next start of the main window, or the next send (also one refused at the
// balance), stores them, and the panels show them at once with their
// delivered and failed recipients; the failed numbers then go again from the
// failed records, each charged once. A failed-records panel on show follows
// a resend as soon as the resend ends.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/settings.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "inifile.h"
#include "messagebox.h"
#include "programfolder.h"
#include "records/failedrecordspanel.h"
#include "records/sentrecordspanel.h"
#include "send/multimediasend.h"
#include "send/personalsend.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/specialsendwindow.h"
#include "sending/staging.h"
#include "shell/mainwindow.h"
#include "smalldisk.h"
#include "widgets/modalwindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>

#include <memory>

using Fault = GatewayPeer::Fault;

namespace {

const QString Serial = QStringLiteral("SN700");
const QString Password = QStringLiteral("pw7");

// The sends a fault stops part-way.
enum class Sender { Compose, Personal, Fax };
// Where the records wait to be stored: the next start of the main window,
// or the next send of the same sender, which the balance refuses.
enum class Recovery { Start, Send };

QStringList Numbers(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    return list;
}

// The gateway client at the peer again, as the start's settings leave it,
// without resetting what the peer has taken.
void PointAt(const GatewayPeer &peer)
{
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(peer.port());
    AccountSerial = Serial;
    AccountPassword = Password;
}

// The numbers the peer received with the requests of the sender's kind, in order.
QStringList Taken(const GatewayPeer &peer, Sender sender)
{
    if (sender == Sender::Compose)
        return SentSmsNumbers(peer);
    QStringList taken;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        if (r.word == QLatin1String("SENDFAX3") && r.fields.value(2) != QLatin1String("-1"))
            taken << r.fields.value(2).split(QLatin1Char(','));
        const QStringList items = r.fields.value(2).split(QStringLiteral("|||"));
        for (qsizetype i = 0; r.word == QLatin1String("SENDGXSMS") && i + 1 < items.size(); i += 2)
            taken << items.at(i);
    }
    return taken;
}

// Every recipient the panel lists: each record made current in turn, the
// numbers of its recipient grid; sorted.
QStringList Listed(QTableView *records, QTableView *recipients)
{
    QStringList out;
    auto *model = qobject_cast<QSqlQueryModel *>(records->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        records->setCurrentIndex(model->index(row, 1));
        for (int r = 0; r < recipients->model()->rowCount(); ++r)
            out << recipients->model()->index(r, 3).data().toString();
    }
    out.sort();
    return out;
}

// The messages a panel's records count ("发送条数").
int Counted(QTableView *records)
{
    auto *model = qobject_cast<QSqlQueryModel *>(records->model());
    int sum = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        sum += model->record(row).value(QStringLiteral("MobileListcount")).toInt();
    return sum;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Sender)
Q_DECLARE_METATYPE(Recovery)

class TestRecoveredRecords : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<TForm1> main;
    TPersonalSendList personal;

    // A main window started on the program folder, its gateway the peer.
    void start()
    {
        // Not the first start after an update (which marks every record).
        WriteIniValue(QStringLiteral("IsUpdateSuccess"), QStringLiteral("Set"), QStringLiteral("1"), UpdateIniPath());
        ResetRecordWriter();
        main = quietMainWindow();
        PointAt(peer);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    // The panel of a tree node, selected as a click in the tree selects it.
    template <class Panel> Panel *open(int node)
    {
        main->SelectNodeByData(node);
        return main->ShownPanel<Panel>();
    }

    // The send of `sender` to `recipients`; false when it did not start.
    bool send(Sender sender, const QStringList &recipients)
    {
        RecordSender = TRecordSender();
        switch (sender) {
        case Sender::Compose: {
            ExecSqlStatement("delete from tempMobileAll");
            StageNumbers(recipients);
            RecordSender.Kind = TSenderKind::SMS;
            RecordSender.Content = QStringLiteral("hello");
            TSmsSendJob job;
            job.Origin = TSendOrigin::ComposeWindow;
            job.Text = RecordSender.Content;
            return SendEntry(int(recipients.size()), job);
        }
        case Sender::Personal: {
            personal.Rows.clear();
            for (const QString &number : recipients) {
                TPersonalRow row;
                row.Caption = QString::number(personal.Rows.size() + 1);
                row.Phone = number;
                row.Text = QStringLiteral("你好");
                personal.Rows << row;
            }
            SpecialSendList = &personal;
            personal.SendCount = int(personal.Rows.size());
            PersonalSendNext = PersonalSendDone = 0;
            TSmsSendJob job;
            job.Origin = TSendOrigin::PersonalList;
            const bool result = SendEntry(personal.SendCount, job);
            SpecialSendList = nullptr;
            return result;
        }
        case Sender::Fax: {
            ClearStaging();
            StageNumbers(recipients);
            RecordSender.Kind = TSenderKind::Fax;
            TMediaSendJob job;
            job.Kind = TMediaKind::Fax;
            const QByteArray document(100, 'd');
            job.Uploads = {TMediaUpload{QStringLiteral("SENDFAX2"), QString(), document}};
            job.AnnounceFields = {QStringLiteral("a.doc"), QString::number(document.size()), QString()};
            job.ContentText = folder->path(QStringLiteral("a.doc"));
            return SendMultimedia(job).Outcome != TMediaOutcome::NotStarted;
        }
        }
        return false;
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        folder->write(QStringLiteral("a.doc"), QByteArray(100, 'd'));
        // Multimedia goes through server 2.
        AddParamRows({"port|80|network"});
        UseGatewayPeer(peer, Serial, Password);
        ReplyTimeout = 2;
        LoginTimeout = 2;
        BatchSize = 70;
        PersonalBatchSize = 7;
        SendRetryDelayMs = 10;
        SilentSend = false;
        AutoSendMode = false;
        SaveExchangeLog = false;
        ChargeCoefficient = 1.0;
        ClearScheduleFields();
        ResendRecordIds.clear();
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        ModalStandIn::clear();
        MsgBox::scriptAnswers({});
        GatewayClose();
        SpecialSendList = nullptr;
        main.reset();
        ResetRecordSender();
        folder.reset();
    }

    void recoveredRecordsShown_data();
    void recoveredRecordsShown();
    void failedRecordsFollowResend_data();
    void failedRecordsFollowResend();
    void sentRecordsKeepTheirPlace();
};

// A send stopped part-way by a full disk, its records stored at the next
// start or by the next send (which the balance refuses before anything goes
// out): both panels list them at once, as the gateway took them, and "重发"
// ("个性重发" for the personalised records) sends the failed numbers again.
void TestRecoveredRecords::recoveredRecordsShown_data()
{
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<Recovery>("recovery");
    QTest::addColumn<int>("failedNode"); // the failed and the sent records of its kind
    QTest::addColumn<int>("sentNode");

    QTest::newRow("compose window, next start") << Sender::Compose << Recovery::Start << 22 << 23;
    QTest::newRow("personalised list, next start") << Sender::Personal << Recovery::Start << 22 << 23;
    QTest::newRow("fax, next start") << Sender::Fax << Recovery::Start << 62000 << 63000;
    QTest::newRow("compose window, next send refused") << Sender::Compose << Recovery::Send << 22 << 23;
    QTest::newRow("fax, next send refused") << Sender::Fax << Recovery::Send << 62000 << 63000;
}

void TestRecoveredRecords::recoveredRecordsShown()
{
    QFETCH(Sender, sender);
    QFETCH(Recovery, recovery);
    QFETCH(int, failedNode);
    QFETCH(int, sentNode);
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString word = sender == Sender::Compose ? "SENDC" : sender == Sender::Personal ? "SENDGXSMS" : "SENDFAX3";
    const int unit = sender == Sender::Fax ? 20 : 1;
    const int batch = sender == Sender::Personal ? PersonalBatchSize : BatchSize;
    const QStringList recipients = Numbers(batch * 2 + 20);

    // The records on show while the records wait.
    TRecordPanel *shown = nullptr;
    const bool sentShown = sender == Sender::Fax;
    if (recovery == Recovery::Send) {
        start();
        shown = sentShown ? static_cast<TRecordPanel *>(open<Tsendsuccess>(sentNode))
                          : static_cast<TRecordPanel *>(open<TsendLIB>(failedNode));
        QVERIFY(shown);
    }

    // The disk fills while the gateway works on the second batch, which it
    // takes; it refuses the third, should that still go.
    peer.setFault(word, Fault::Late, 300, 1, 1);
    {
        WhenReceived full(peer, word, 2, [&] {
            disk.fill();
            peer.setFault(word, Fault::WordErr);
        });
        send(sender, recipients);
    }
    const int balance = peer.balance();
    const QStringList taken = recipients.mid(0, (10000 - balance) / unit);
    QCOMPARE(taken.size(), batch * 2);
    const QStringList failedNumbers = recipients.mid(int(taken.size()));
    QVERIFY2(MsgBox::recorded().last().text.contains("发送记录暂未保存"), qPrintable(MsgBox::recorded().last().text));
    QVERIFY(SendJournalPending());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where SMSType = 1"), 0);

    // Room again; then the start, or the send that the balance refuses.
    disk.release();
    peer.clearFaults();
    peer.clearTranscript();
    if (recovery == Recovery::Start) {
        start();
    } else {
        peer.setBalance(0);
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        QVERIFY(!send(sender, {QStringLiteral("13800000001")}));
        QVERIFY(MsgBox::recorded().last().text.startsWith("账户余额不足"));
        peer.setBalance(balance);
        // Nothing opened the records on show again.
        QVERIFY(main->ShownPanel<TRecordPanel>() == shown);
    }
    QVERIFY(!SendJournalPending());
    QVERIFY(Taken(peer, sender).isEmpty());

    // Delivered what the gateway took, failed the rest, each counted once;
    // the records on show first, as they are (selecting their node again
    // reads nothing).
    const auto checkSent = [&] {
        auto *sent = open<Tsendsuccess>(sentNode);
        QVERIFY(sent);
        QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1), Sorted(taken));
        QCOMPARE(Counted(sent->DBGrid3), int(taken.size()));
        if (sender != Sender::Fax)
            QCOMPARE(sent->Footer->text(), QStringLiteral("合计  %1").arg(taken.size()));
    };
    const auto checkFailed = [&] {
        auto *failed = open<TsendLIB>(failedNode);
        QVERIFY(failed);
        QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), Sorted(failedNumbers));
        QCOMPARE(Counted(failed->DBGrid1), int(failedNumbers.size()));
        QCOMPARE(failed->lrecord->text(),
                 QStringLiteral("发送失败记录条数为:%1").arg(sender == Sender::Personal ? failedNumbers.size() : 1));
    };
    if (sentShown)
        checkSent();
    checkFailed();
    if (!sentShown)
        checkSent();
    if (QTest::currentTestFailed())
        return;

    // The failed numbers go again from the failed records, each charged once.
    auto *failed = open<TsendLIB>(failedNode);
    ModalStandIn::answer<TSendSMSForm>([](TSendSMSForm &compose) {
        QTest::mouseClick(compose.Button8, Qt::LeftButton);
        return compose.result();
    });
    ModalStandIn::answer<TSendFax>([](TSendFax &fax) {
        QTest::mouseClick(fax.Button1, Qt::LeftButton);
        return fax.result();
    });
    ModalStandIn::answer<TSpecialSendFom>([](TSpecialSendFom &list) {
        QTest::mouseClick(list.Button4, Qt::LeftButton);
        return list.result();
    });
    QTest::mouseClick(sender == Sender::Personal ? failed->Button2 : failed->Button5, Qt::LeftButton);
    QCOMPARE(Sorted(Taken(peer, sender)), Sorted(failedNumbers));
    QCOMPARE(peer.balance(), balance - int(failedNumbers.size()) * unit);
    failed = open<TsendLIB>(failedNode);
    QCOMPARE(failed->lrecord->text(), QStringLiteral("发送失败记录条数为:0"));
    auto *sent = open<Tsendsuccess>(sentNode);
    QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1), Sorted(recipients));
    QCOMPARE(Counted(sent->DBGrid3), int(recipients.size()));
}

// "重发" in the failed records: the compose window sends the failed
// recipients again and stays open; the records on show already list what
// the resend left failed, with its recipients.
void TestRecoveredRecords::failedRecordsFollowResend_data()
{
    QTest::addColumn<int>("refusedFrom"); // the batch from which the gateway refuses (0: none)
    QTest::addColumn<QStringList>("left"); // the failed recipients then listed

    QTest::newRow("all go") << 0 << QStringList{};
    QTest::newRow("the second refused") << 2 << QStringList{"13900000003"};
}

void TestRecoveredRecords::failedRecordsFollowResend()
{
    QFETCH(int, refusedFrom);
    QFETCH(QStringList, left);
    QVERIFY(execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess,Alterable,SMSCount,"
                     "SMSErrCount,MobilePhone) values (1,'短信','2025-03-01 10:00:00',1,1,'1',3,2,'')",
                     "insert into tSMSListsChild (smsId,phone,errorCode,dSendTime) values "
                     "(1,'13900000001','','2025-03-01 10:00:00'),(1,'13900000002','0',null),"
                     "(1,'13900000003','0',null)"}));
    start();
    BatchSize = 1;
    if (refusedFrom > 0)
        peer.setFault("SENDSMS", Fault::WordErr, 0, -1, refusedFrom - 1);
    auto *failed = open<TsendLIB>(22);
    QVERIFY(failed);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), (QStringList{"13900000002", "13900000003"}));

    QStringList listed;
    QString count;
    ModalStandIn::answer<TSendSMSForm>([&](TSendSMSForm &compose) {
        QTest::mouseClick(compose.Button8, Qt::LeftButton);
        listed = Listed(failed->DBGrid1, failed->DBGrid2);
        count = failed->lrecord->text();
        return compose.result();
    });
    QTest::mouseClick(failed->Button5, Qt::LeftButton);
    QCOMPARE(peer.balance(), 10000 - 2 + int(left.size()));
    QCOMPARE(listed, left);
    QCOMPARE(count, QStringLiteral("发送失败记录条数为:%1").arg(left.isEmpty() ? 0 : 1));
}

// A send ends while the sent records are on show: its record is listed at
// once, and the record the user was looking at stays current.
void TestRecoveredRecords::sentRecordsKeepTheirPlace()
{
    QVERIFY(execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess,SMSCount,SMSErrCount) "
                     "values (1,'一','2025-03-01 10:00:00',1,1,1,0),(2,'二','2025-03-02 10:00:00',1,1,1,0)",
                     "insert into tSMSListsChild (smsId,phone,errorCode) values (1,'13900000001',''),"
                     "(2,'13900000002','')"}));
    start();
    auto *sent = open<Tsendsuccess>(23);
    QVERIFY(sent);
    // The older one, second in the list.
    QTest::mouseClick(sent->DBGrid3->viewport(), Qt::LeftButton, {},
                      sent->DBGrid3->visualRect(sent->ADOQuery1->index(1, 2)).center());
    QCOMPARE(sent->Memo1->toPlainText(), QString("一"));

    QVERIFY(send(Sender::Compose, {QStringLiteral("13800000001")}));
    QCOMPARE(sent->ADOQuery1->rowCount(), 3);
    QCOMPARE(sent->Footer->text(), QStringLiteral("合计  3"));
    QCOMPARE(sent->ADOQuery1->record(sent->DBGrid3->currentIndex().row()).value("smsid").toInt(), 1);
    QCOMPARE(sent->Memo1->toPlainText(), QString("一"));
    QCOMPARE(sent->DBGrid1->model()->index(0, 3).data().toString(), QString("13900000001"));
}

QTEST_MAIN(TestRecoveredRecords)
#include "tst_recoveredrecords.moc"
