// What the user finds in the sent and failed records after a fault. A send
// that the disk stopped part-way leaves its records in the send journal; the
// next start of the main window, or the next send (also one refused at the
// balance), stores them, and the panels show them at once with their
// delivered and failed recipients; the failed numbers then go again from the
// failed records, each charged once. A program killed after it stored the
// records and before the journal went stores nothing twice. A failed-records
// panel on show follows a resend as soon as the resend ends. The numbers a
// window keeps after such a stop and the failed records, sent from both,
// reach each recipient once with each part of the text.
#include "appfiles.h"
#include "boxclick.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/monthlyarchive.h"
#include "data/rawsqlite.h"
#include "data/settings.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "inifile.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "sendchild.h"
#include "records/failedrecordspanel.h"
#include "records/sentrecordspanel.h"
#include "send/fileupload.h"
#include "send/multimediasend.h"
#include "send/personalsend.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/mmssender.h"
#include "sending/specialsendwindow.h"
#include "sending/staging.h"
#include "shell/mainwindow.h"
#include "smalldisk.h"
#include "testdefaults.h"
#include "userclick.h"
#include "widgets/modalwindows.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>

#include <sqlite3.h>

using Fault = GatewayPeer::Fault;

namespace {

const QString Serial = QStringLiteral("SN700");
const QString Password = QStringLiteral("pw7");

// The sends a fault stops part-way.
enum class Sender { Compose, Personal, Fax };
// What a write fault does to a send part-way: the disk fills, the room left
// on it falls below what a send needs (SendRoomFloor, no root needed), or
// the send journal goes away.
enum class WriteFault { DiskFull, NoRoom, JournalLost };
// Where the records wait to be stored: the next start of the main window,
// or the next send of the same sender, which the balance refuses.
enum class Recovery { Start, Send };
// How the send stops part-way (the gateway refuses its third batch).
enum class Stop {
    DiskFull,            // the disk fills: the records wait in the journal
    KilledAfterSend,     // the send stores its records; killed before its journal goes
    KilledAfterRecovery, // the disk fills; the start stores the records, killed before the journal goes
};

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

// The rows of a grid's model, all fetched: the columns given of each, joined
// with "|".
QStringList GridRows(QAbstractItemView *grid, const QList<int> &columns)
{
    QStringList out;
    QAbstractItemModel *rows = grid->model();
    while (rows->canFetchMore(QModelIndex()))
        rows->fetchMore(QModelIndex());
    for (int r = 0; r < rows->rowCount(); ++r) {
        QStringList fields;
        for (const int column : columns)
            fields << rows->index(r, column).data().toString();
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// Every recipient the panel lists: each record made current in turn, the
// numbers of its recipient grid (with named: "number|姓名"); sorted.
QStringList Listed(QTableView *records, QTableView *recipients, bool named = false)
{
    QStringList out;
    auto *model = qobject_cast<QSqlQueryModel *>(records->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        records->setCurrentIndex(model->index(row, 1));
        out << GridRows(recipients, named ? QList<int>{3, 2} : QList<int>{3});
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

// The senders a resend from the failed records opens send at once.
void AnswerResends()
{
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
    ModalStandIn::answer<TSendSMS2Form>([](TSendSMS2Form &mms) {
        QTest::mouseClick(mms.Button1, Qt::LeftButton);
        return mms.result();
    });
}

// How often each number reached the gateway, whatever its text.
QMap<QString, int> TimesTaken(const GatewayPeer &peer)
{
    QMap<QString, int> times;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        QString list;
        if (r.word == QLatin1String("SENDC"))
            list = r.fields.value(6);
        else if (r.word == QLatin1String("SENDSMS"))
            list = r.fields.value(1);
        else if (r.word == QLatin1String("SENDMMS3") && r.fields.value(2) != QLatin1String("-1"))
            list = r.fields.value(2);
        for (const QString &number : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ++times[number];
        const QStringList items = r.fields.value(2).split(QStringLiteral("|||"));
        for (qsizetype i = 0; r.word == QLatin1String("SENDGXSMS") && i + 1 < items.size(); i += 2)
            ++times[items.at(i)];
    }
    return times;
}

// Every message the peer took for the sender's kind as "number|text"
// (a fax: "number|"), sorted; a bulk batch carries its part's text from
// the SENDA that opened it.
QStringList Received(const GatewayPeer &peer, Sender sender)
{
    QStringList got;
    QString bulkText;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        const auto add = [&got](const QString &numbers, const QString &text) {
            for (const QString &number : numbers.split(QLatin1Char(','), Qt::SkipEmptyParts))
                got << number + QLatin1Char('|') + text;
        };
        if (r.word == QLatin1String("SENDA"))
            bulkText = r.fields.value(2);
        else if (r.word == QLatin1String("SENDC"))
            add(r.fields.value(6), bulkText);
        else if (r.word == QLatin1String("SENDSMS"))
            add(r.fields.value(1), r.fields.value(2));
        else if (r.word == QLatin1String("SENDFAX3") && r.fields.value(2) != QLatin1String("-1"))
            add(r.fields.value(2), QString());
        const QStringList items = r.fields.value(2).split(QStringLiteral("|||"));
        for (qsizetype i = 0; r.word == QLatin1String("SENDGXSMS") && i + 1 < items.size(); i += 2)
            got << items.at(i) + QLatin1Char('|') + items.at(i + 1);
    }
    got.sort();
    return got;
}

// The send journal as it is when the database takes the key that ties the
// records it became to it (SQLite's update hook on the program folder's
// connection, while the hook lives): the journal goes right after that
// transaction, so a kill between the two leaves it so.
class JournalAtStore {
public:
    JournalAtStore() : m_db(RawSqliteHandle(DataModule1->ADOConnection1()))
    {
        sqlite3_update_hook(m_db, &JournalAtStore::changed, this);
    }
    ~JournalAtStore() { sqlite3_update_hook(m_db, nullptr, nullptr); }
    JournalAtStore(const JournalAtStore &) = delete;
    JournalAtStore &operator=(const JournalAtStore &) = delete;

    QByteArray journal; // empty until a key was stored

private:
    static void changed(void *self, int operation, const char *, const char *table, sqlite3_int64)
    {
        QFile file(AppFile(SendJournalFile()));
        if (operation == SQLITE_INSERT && qstrcmp(table, "tStoredJournal") == 0 && file.open(QIODevice::ReadOnly))
            static_cast<JournalAtStore *>(self)->journal = file.readAll();
    }
    sqlite3 *m_db;
};

} // namespace

Q_DECLARE_METATYPE(Sender)
Q_DECLARE_METATYPE(Recovery)
Q_DECLARE_METATYPE(Stop)
Q_DECLARE_METATYPE(WriteFault)
Q_DECLARE_METATYPE(TChildSend)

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
        QVERIFY(QTest::qWaitForWindowExposed(main.get(), WaitLimitMs));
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
        UseTestDefaults();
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
    void archivedRecordResent_data();
    void archivedRecordResent();
    void sentRecordsKeepTheirPlace();
    void stoppedSendFinishedOnce_data();
    void stoppedSendFinishedOnce();
    void keptRowsResentFromFailedRecords();
    void killedSendSettled_data();
    void killedSendSettled();
    void singleCommandInDoubtResent_data();
    void singleCommandInDoubtResent();
    void killedSendNamed_data();
    void killedSendNamed();
    void stoppedSendStoredWithoutRestart();
    void killedNamedSendRecovered_data();
    void killedNamedSendRecovered();
    void takenBatchWithoutRecordSettled_data();
    void takenBatchWithoutRecordSettled();
};

// A send stopped part-way by a full disk, its records stored at the next
// start or by the next send (which the balance refuses before anything goes
// out): both panels list them at once, as the gateway took them, and "重发"
// ("个性重发" for the personalised records) sends the failed numbers again.
// The same when the program was killed after the records were stored and
// before the journal went: the next start finds them stored, and stores
// them not again.
void TestRecoveredRecords::recoveredRecordsShown_data()
{
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<Recovery>("recovery");
    QTest::addColumn<int>("failedNode"); // the failed and the sent records of its kind
    QTest::addColumn<int>("sentNode");

    QTest::newRow("compose window, next start") << Sender::Compose << Stop::DiskFull << Recovery::Start << 22 << 23;
    QTest::newRow("personalised list, next start") << Sender::Personal << Stop::DiskFull << Recovery::Start << 22 << 23;
    QTest::newRow("fax, next start") << Sender::Fax << Stop::DiskFull << Recovery::Start << 62000 << 63000;
    QTest::newRow("compose window, next send refused")
        << Sender::Compose << Stop::DiskFull << Recovery::Send << 22 << 23;
    QTest::newRow("fax, next send refused") << Sender::Fax << Stop::DiskFull << Recovery::Send << 62000 << 63000;
    QTest::newRow("compose window killed after its record, next start")
        << Sender::Compose << Stop::KilledAfterSend << Recovery::Start << 22 << 23;
    QTest::newRow("personalised list killed after its records, next start")
        << Sender::Personal << Stop::KilledAfterSend << Recovery::Start << 22 << 23;
    QTest::newRow("fax killed after its record, next start")
        << Sender::Fax << Stop::KilledAfterSend << Recovery::Start << 62000 << 63000;
    QTest::newRow("compose window killed after its record, next send refused")
        << Sender::Compose << Stop::KilledAfterSend << Recovery::Send << 22 << 23;
    QTest::newRow("compose window, start killed after the record, next start")
        << Sender::Compose << Stop::KilledAfterRecovery << Recovery::Start << 22 << 23;
    QTest::newRow("personalised list, start killed after the records, next start")
        << Sender::Personal << Stop::KilledAfterRecovery << Recovery::Start << 22 << 23;
}

void TestRecoveredRecords::recoveredRecordsShown()
{
    QFETCH(Sender, sender);
    QFETCH(Stop, stop);
    QFETCH(Recovery, recovery);
    QFETCH(int, failedNode);
    QFETCH(int, sentNode);
    std::optional<SmallDisk> disk;
    if (stop != Stop::KilledAfterSend) {
        disk.emplace(SmallDisk::Room, 2 << 20);
        if (!disk->ok())
            QSKIP(qPrintable(disk->why()));
    }
    // A kill right after the records were stored, before the journal went,
    // leaves the journal as it was when their key was stored with them.
    std::optional<JournalAtStore> atStore;
    const auto killBeforeJournalGoes = [&] { atStore.emplace(); };
    const auto killed = [&] {
        QVERIFY(atStore);
        const QByteArray left = atStore->journal;
        atStore.reset();
        QVERIFY(!left.isEmpty());
        QVERIFY(!SendJournalPending());
        QFile journal(AppFile(SendJournalFile()));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        QCOMPARE(journal.write(left), left.size());
        journal.close();
        QVERIFY(SendJournalPending());
    };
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
    if (stop == Stop::KilledAfterSend)
        killBeforeJournalGoes();
    {
        WhenReceived full(peer, word, 2, [&] {
            if (disk)
                disk->fill();
            peer.setFault(word, Fault::WordErr);
        });
        send(sender, recipients);
    }
    const int balance = peer.balance();
    const QStringList taken = recipients.mid(0, (10000 - balance) / unit);
    QCOMPARE(taken.size(), batch * 2);
    const QStringList failedNumbers = recipients.mid(int(taken.size()));
    if (disk) {
        QVERIFY2(MsgBox::recorded().last().text.contains("发送记录暂未保存"),
                 qPrintable(MsgBox::recorded().last().text));
        QVERIFY(SendJournalPending());
        QCOMPARE(QueryInteger("select count(*) from tSMSLists where SMSType = 1"), 0);
        disk->release();
    } else {
        QVERIFY(QueryInteger("select count(*) from tSMSLists where SMSType = 1") > 0);
        killed();
    }

    // Room again; then the start, or the send that the balance refuses.
    peer.clearFaults();
    peer.clearTranscript();
    if (recovery == Recovery::Start) {
        if (stop == Stop::KilledAfterRecovery)
            killBeforeJournalGoes();
        start();
        if (stop == Stop::KilledAfterRecovery) {
            killed();
            main.reset();
            start();
        }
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
    AnswerResends();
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

// A batch of an earlier month whose delivered recipients the monthly archive
// moved: "重发" in the failed records sends its failed recipients again, and
// the batch stays in the sent records with what it delivered, beside the
// new batch with what the resend delivered. A batch that delivered nothing
// gives way to the new one.
void TestRecoveredRecords::archivedRecordResent_data()
{
    QTest::addColumn<int>("delivered");   // recipients the batch delivered (archived)
    QTest::addColumn<int>("refusedFrom"); // the resend's batch from which the gateway refuses (0: none)

    QTest::newRow("delivered rows archived, all go") << 3 << 0;
    QTest::newRow("delivered rows archived, the second refused") << 3 << 2;
    QTest::newRow("nothing delivered, all go") << 0 << 0;
}

void TestRecoveredRecords::archivedRecordResent()
{
    QFETCH(int, delivered);
    QFETCH(int, refusedFrom);
    const QStringList failedNumbers{"13900000011", "13900000012"};
    // Batch 1 and, in the same month, batch 2, which delivered its one recipient.
    QStringList sentNumbers{"13800000001"};
    QStringList statements{
        QString("insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess,Alterable,SMSCount,SMSErrCount,"
                "MobileListcount,MobilePhone) values (1,'短信','2024-03-05 10:00:00',1,%1,'1',%2,2,%2,''),"
                "(2,'二','2024-03-06 10:00:00',1,1,'',1,0,1,'')")
            .arg(delivered > 0 ? 1 : 0)
            .arg(delivered + 2),
        "insert into tSMSListsChild (smsId,phone,errorCode,dSendTime) values "
        "(2,'13800000001','','2024-03-06 10:00:00'),(1,'13900000011','0',null),(1,'13900000012','0',null)"};
    for (int i = 1; i <= delivered; ++i) {
        sentNumbers << QStringLiteral("1390000000%1").arg(i);
        statements << QStringLiteral("insert into tSMSListsChild (smsId,phone,errorCode,dSendTime) values "
                                     "(1,'%1','','2024-03-05 10:00:01')")
                          .arg(sentNumbers.last());
    }
    QVERIFY(execAll(statements));
    const MonthlyArchive::Outcome archived = MonthlyArchive::Run(DataConnection(), QDate::currentDate());
    QCOMPARE(archived.rowsMoved, delivered + 1);
    start();
    BatchSize = 1;
    if (refusedFrom > 0)
        peer.setFault("SENDSMS", Fault::WordErr, 0, -1, refusedFrom - 1);
    auto *failed = open<TsendLIB>(22);
    QVERIFY(failed);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), failedNumbers);

    ModalStandIn::answer<TSendSMSForm>([](TSendSMSForm &compose) {
        QTest::mouseClick(compose.Button8, Qt::LeftButton);
        return compose.result();
    });
    QTest::mouseClick(failed->Button5, Qt::LeftButton);
    const QStringList left = failedNumbers.mid(refusedFrom > 0 ? refusedFrom - 1 : 2);
    // Each failed number went again (a refused one may be tried twice), each
    // charged once.
    QStringList tried = SentSmsNumbers(peer);
    tried.removeDuplicates();
    QCOMPARE(tried, failedNumbers);
    QCOMPARE(peer.balance(), 10000 - 2 + int(left.size()));

    // What was delivered, before and now, each once; what is left failed.
    sentNumbers << failedNumbers.mid(0, 2 - int(left.size()));
    failed = open<TsendLIB>(22);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), left);
    auto *sent = open<Tsendsuccess>(23);
    QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1), Sorted(sentNumbers));
    QCOMPARE(Counted(sent->DBGrid3), int(sentNumbers.size()));
    QCOMPARE(sent->Footer->text(), QStringLiteral("合计  %1").arg(sentNumbers.size()));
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

// A send the disk stopped part-way (it fills, the room runs out, or the
// journal goes away): the window keeps the numbers that got nothing and,
// pressed again once there is room, sends them; what is left failed then
// goes from the failed records ("重发", "个性重发"). Across both ways the
// gateway takes each number, and each part of a long text, once: the
// window's send takes over the stopped send's failed rows of the numbers it
// sends, and the parts of a long text the stopped send never reached are in
// the failed records for the numbers that got the first ones.
void TestRecoveredRecords::stoppedSendFinishedOnce_data()
{
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<bool>("longText");  // two parts (four for fixed-line numbers)
    QTest::addColumn<bool>("fixedLine"); // five fixed-line numbers too: a pass of their own

    const QList<std::pair<const char *, WriteFault>> faults{
        {"disk fills", WriteFault::DiskFull}, {"no room", WriteFault::NoRoom}, {"journal lost", WriteFault::JournalLost}};
    for (const auto &[name, fault] : faults) {
        QTest::addRow("compose window, %s", name) << Sender::Compose << fault << false << false;
        QTest::addRow("compose window, long text, %s", name) << Sender::Compose << fault << true << false;
        if (fault == WriteFault::DiskFull)
            continue;
        QTest::addRow("compose window, long text, fixed-line numbers, %s", name)
            << Sender::Compose << fault << true << true;
        QTest::addRow("personalised list, %s", name) << Sender::Personal << fault << false << false;
        QTest::addRow("fax, %s", name) << Sender::Fax << fault << false << false;
    }
}

void TestRecoveredRecords::stoppedSendFinishedOnce()
{
    QFETCH(Sender, sender);
    QFETCH(WriteFault, fault);
    QFETCH(bool, longText);
    QFETCH(bool, fixedLine);
    std::optional<SmallDisk> disk;
    if (fault == WriteFault::DiskFull) {
        disk.emplace(SmallDisk::Room, 2 << 20);
        if (!disk->ok())
            QSKIP(qPrintable(disk->why()));
    }
    start();
    BatchSize = 10;
    const bool personal = sender == Sender::Personal;
    QStringList numbers = Numbers(personal ? 21 : 100);
    for (int i = 0; fixedLine && i < 5; ++i)
        numbers << QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
    const QString word = sender == Sender::Compose ? "SENDC" : personal ? "SENDGXSMS" : "SENDFAX3";
    const int unit = sender == Sender::Fax ? 20 : 1;

    // The sender window with its list, as its opener leaves it.
    QDialog *window = nullptr;
    QPushButton *send = nullptr;
    if (sender == Sender::Compose) {
        StageNumbers(numbers);
        auto *compose = new TSendSMSForm(main.get(), -1);
        compose->Edit1->setText("Shop");
        compose->Memo1->setPlainText(longText ? QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(6)
                                              : QStringLiteral("hello"));
        compose->SetStatus();
        window = compose;
        send = compose->Button8;
    } else if (personal) {
        auto *list = new TSpecialSendFom(main.get());
        for (const QString &number : numbers) {
            TPersonalRow row;
            row.Caption = QString::number(list->Rows.size() + 1);
            row.Phone = number;
            row.Text = QStringLiteral("你好");
            list->Rows << row;
        }
        list->RowsChanged();
        window = list;
        send = list->Button4;
    } else {
        StageNumbers(numbers);
        auto *fax = new TSendFax(main.get());
        fax->ChooseDocument(folder->path(QStringLiteral("a.doc")));
        fax->RefreshRecipients();
        window = fax;
        send = fax->Button1;
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitLimitMs));

    // The fault comes while the gateway works on the second batch (the
    // personalised list: 7 rows each) or the third (10 numbers), which it takes.
    const int batches = personal ? 2 : 3;
    peer.setFault(word, Fault::Late, 300, 1, batches - 1);
    {
        WhenReceived during(peer, word, batches, [&] {
            switch (fault) {
            case WriteFault::DiskFull: disk->fill(); break;
            case WriteFault::NoRoom: SendRoomFloor = std::numeric_limits<qint64>::max(); break;
            case WriteFault::JournalLost: QFile::remove(AppFile(SendJournalFile())); break;
            }
        });
        ClickAsUser(send);
    }
    QCOMPARE(Received(peer, sender).size(), personal ? 14 : 30);
    // (A batch whose confirmation the lost journal did not take is asked
    // about after the send: a box of its own follows.)
    bool instructed = false;
    for (const MsgBox::Shown &box : MsgBox::recorded())
        instructed = instructed || box.text.contains(QStringLiteral("点击“立即发送”即可发送其余号码"));
    QVERIFY(instructed);

    // Room again: pressed again, the window sends what it kept; then the
    // window closes and the failed records send what is left.
    if (disk)
        disk->release();
    SendRoomFloor = 64 * 1024;
    peer.clearFaults();
    ClickAsUser(send);
    delete window;
    AnswerResends();
    const int failedNode = sender == Sender::Fax ? 62000 : 22;
    for (int round = 0; round < 4; ++round) {
        auto *failed = open<TsendLIB>(failedNode);
        QVERIFY(failed);
        if (failed->ADOQuery1->rowCount() == 0)
            break;
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
        QTest::mouseClick(personal ? failed->Button2 : failed->Button5, Qt::LeftButton);
    }
    QCOMPARE(open<TsendLIB>(failedNode)->lrecord->text(), QStringLiteral("发送失败记录条数为:0"));

    // Each number got each part of the text for its kind once: no message
    // twice, and every number of a kind the same parts.
    QMap<QString, QStringList> got;
    int messages = 0;
    for (const QString &message : Received(peer, sender)) {
        got[message.section(QLatin1Char('|'), 0, 0)] << message.section(QLatin1Char('|'), 1);
        ++messages;
    }
    QCOMPARE(got.keys(), Sorted(numbers));
    QMap<bool, QStringList> parts; // by fixed-line or not
    for (auto it = got.begin(); it != got.end(); ++it) {
        const bool fixed = it.key().startsWith(QLatin1Char('0'));
        const QStringList texts = Sorted(it.value());
        if (!parts.contains(fixed))
            parts[fixed] = texts;
        QCOMPARE(texts, parts.value(fixed));
    }
    for (QStringList texts : std::as_const(parts)) {
        const qsizetype all = texts.size();
        texts.removeDuplicates();
        QCOMPARE(texts.size(), all);
    }
    QCOMPARE(parts.value(false).size(), longText ? 2 : 1);
    QCOMPARE(parts.value(true).size(), fixedLine ? 4 : 0);
    QCOMPARE(peer.balance(), 10000 - messages * unit);
}

// The failed records of the rows a personalised list kept go again from
// the failed records ("个性重发") before the list is pressed again: the list
// then sends none of them (a box says so); the gateway takes each row once.
void TestRecoveredRecords::keptRowsResentFromFailedRecords()
{
    start();
    const QStringList numbers = Numbers(21);
    auto list = std::make_unique<TSpecialSendFom>(main.get());
    for (const QString &number : numbers) {
        TPersonalRow row;
        row.Phone = number;
        row.Text = QStringLiteral("你好");
        list->Rows << row;
    }
    list->RowsChanged();
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get(), WaitLimitMs));
    peer.setFault("SENDGXSMS", Fault::Late, 300, 1, 1);
    {
        WhenReceived lost(peer, "SENDGXSMS", 2, [] { QFile::remove(AppFile(SendJournalFile())); });
        ClickAsUser(list->Button4);
    }
    QCOMPARE(list->Rows.size(), 7);
    peer.clearFaults();

    AnswerResends();
    auto *failed = open<TsendLIB>(22);
    QVERIFY(failed);
    QCOMPARE(failed->ADOQuery1->rowCount(), 7);
    QTest::mouseClick(failed->Button2, Qt::LeftButton);
    QCOMPARE(open<TsendLIB>(22)->lrecord->text(), QStringLiteral("发送失败记录条数为:0"));

    MsgBox::clearRecorded();
    ClickAsUser(list->Button4);
    QVERIFY(MsgBox::recorded().value(0).text.startsWith(QStringLiteral("7个号码已不在“发送失败记录”中")));
    QVERIFY(list->Rows.isEmpty());
    QStringList expected;
    for (const QString &number : numbers)
        expected << number + QStringLiteral("|你好");
    QCOMPARE(Received(peer, Sender::Personal), Sorted(expected));
    QCOMPARE(peer.balance(), 10000 - 21);
}

// The program killed (kill -9) while the gateway, which took a batch, holds
// back its answer, in a folder with a past (an older fault's recovery files
// that GETRET can never settle): after the next start, "重发" in the failed
// records ("个性重发" for the personalised records) settles the batch first
// ("已刷新记录,请重新重发": an SMS batch by GETRET, a multimedia or
// personalised batch by the balance noted before it; the older fault's
// batch, which GETRET does not name, is settled as not taken) and then
// sends the numbers the gateway did not take, each charged once. The
// settled doubts leave no recovery file. When the balance
// moved otherwise meanwhile, nothing can tell: the numbers of the batch stay
// apart, and the resend asks before it sends them again.
void TestRecoveredRecords::killedSendSettled_data()
{
    QTest::addColumn<TChildSend>("kind");
    QTest::addColumn<bool>("balanceMoved"); // something else was charged before the start

    QTest::newRow("SMS") << TChildSend::Sms << false;
    QTest::newRow("MMS, settled by the balance") << TChildSend::Mms << false;
    QTest::newRow("MMS, the balance moved: asks before it sends them") << TChildSend::Mms << true;
    QTest::newRow("personalised, settled by the balance") << TChildSend::Personal << false;
    QTest::newRow("personalised, the balance moved: asks before it sends them") << TChildSend::Personal << true;
}

void TestRecoveredRecords::killedSendSettled()
{
    QFETCH(TChildSend, kind);
    QFETCH(bool, balanceMoved);
    const bool mms = kind == TChildSend::Mms;
    const bool personal = kind == TChildSend::Personal;
    QVERIFY(LeaveOlderFault(*folder));
    // SMS: batches of 70, 70 and 21, the second taken without an answer;
    // MMS: 790 numbers, the fourth batch of 70 taken without an answer;
    // personalised: 30 rows, the third batch of 7 taken without an answer.
    const QStringList recipients = Numbers(mms ? 790 : personal ? 30 : 161);
    const int batch = personal ? 7 : 70;
    const int held = mms ? 4 : personal ? 3 : 2;
    const int taken = held * batch;
    const int unit = mms ? 3 : 1;
    const QString word = mms ? "SENDMMS3" : personal ? "SENDGXSMS" : "SENDC";
    StageNumbers(recipients);
    peer.setFault(word, Fault::Silent, 0, 1, held - 1);
    QVERIFY(KillSendChild(kind, folder->path(), peer, Serial, Password,
                          [&] { return peer.words().count(word) >= held; }));
    QCOMPARE(peer.balance(), 10000 - taken * unit);
    if (balanceMoved)
        peer.setBalance(peer.balance() - 7);
    const int balance = peer.balance();
    peer.clearFaults();
    peer.clearTranscript();

    start();
    const int failedNode = mms ? 92000 : 22;
    auto *failed = open<TsendLIB>(failedNode);
    QVERIFY(failed);
    const auto resendButton = [&] { return personal ? failed->Button2 : failed->Button5; };
    const QStringList old = mms ? QStringList() : QStringList{"13700000001", "13700000002"};
    const QStringList rest = recipients.mid(taken);
    const QStringList heldBatch = recipients.mid(taken - batch, batch);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), Sorted(old + heldBatch + rest));
    AnswerResends();
    failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
    // Settled (the older fault's batch too: GETRET names another), the
    // doubts leave no recovery file.
    const auto noRecoveryFiles = [] {
        for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile()})
            QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    };
    if (!balanceMoved) {
        // Settled first; then the rest goes.
        MsgBox::clearRecorded();
        QTest::mouseClick(resendButton(), Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().value(0).text, QStringLiteral("已刷新记录,请重新重发"));
        noRecoveryFiles();
        failed = open<TsendLIB>(failedNode);
        QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), Sorted(old + rest));
        QVERIFY(TimesTaken(peer).isEmpty());
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
        QTest::mouseClick(resendButton(), Qt::LeftButton);
        QCOMPARE(peer.balance(), balance - int(rest.size()) * unit);
        QMap<QString, int> once;
        for (const QString &number : rest)
            once[number] = 1;
        QCOMPARE(TimesTaken(peer), once);
        QCOMPARE(Listed(open<TsendLIB>(failedNode)->DBGrid1, open<TsendLIB>(failedNode)->DBGrid2), Sorted(old));
        auto *sent = open<Tsendsuccess>(mms ? 93000 : 23);
        QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1), Sorted(recipients));
        return;
    }

    // The batch cannot be settled: the resend asks about its numbers. Cancel
    // sends nothing, No the other failed numbers, Yes them too.
    const auto resend = [&](QDialogButtonBox::StandardButton answer) {
        QString question;
        failed = open<TsendLIB>(failedNode);
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
        ClickNextBox(answer, &question);
        QTest::mouseClick(resendButton(), Qt::LeftButton);
        const QString n = QString::number(batch);
        QCOMPARE(question, n + QStringLiteral("个号码在发送中断时状态不明：网关可能已经收到并扣费。\n再发这") + n +
                               QStringLiteral("个号码可能重复扣费，是否也重发这些号码？\n（选“否”只重发其余失败的号码）"));
    };
    resend(QDialogButtonBox::Cancel);
    QVERIFY(TimesTaken(peer).isEmpty());
    noRecoveryFiles();
    resend(QDialogButtonBox::No);
    QCOMPARE(Sorted(TimesTaken(peer).keys()), Sorted(rest));
    QCOMPARE(Listed(open<TsendLIB>(failedNode)->DBGrid1, open<TsendLIB>(failedNode)->DBGrid2),
             Sorted(old + heldBatch));
    peer.clearTranscript();
    resend(QDialogButtonBox::Yes);
    QCOMPARE(Sorted(TimesTaken(peer).keys()), Sorted(heldBatch));
    QCOMPARE(Listed(open<TsendLIB>(failedNode)->DBGrid1, open<TsendLIB>(failedNode)->DBGrid2), Sorted(old));
    QCOMPARE(peer.balance(), balance - int(rest.size() + heldBatch.size()) * unit);
}

// A single command (it carries no marker: GETRET can never name it) that
// the gateway took while the program, killed, waited for its answer: after
// the next start its numbers are listed failed, and "重发" settles them
// first by the balance noted before the batch ("已刷新记录,请重新重发":
// delivered, nothing goes again). When the balance moved otherwise
// meanwhile nothing can tell: the resend asks before it sends them again,
// and sends them only when the user says so.
void TestRecoveredRecords::singleCommandInDoubtResent_data()
{
    QTest::addColumn<bool>("balanceMoved");
    QTest::newRow("settled by the balance") << false;
    QTest::newRow("the balance moved: asks before it sends them") << true;
}

void TestRecoveredRecords::singleCommandInDoubtResent()
{
    QFETCH(bool, balanceMoved);
    const QStringList numbers = Numbers(50);
    StageNumbers(numbers);
    peer.setFault("SENDSMS", Fault::Silent);
    QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, Serial, Password,
                          [&] { return peer.words().count("SENDSMS") >= 1; }));
    peer.clearFaults();
    QCOMPARE(peer.balance(), 10000 - 50);
    if (balanceMoved)
        peer.setBalance(peer.balance() - 7);
    const int balance = peer.balance();
    peer.clearTranscript();

    start();
    auto *failed = open<TsendLIB>(22);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2), Sorted(numbers));
    AnswerResends();
    failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
    if (!balanceMoved) {
        MsgBox::clearRecorded();
        QTest::mouseClick(failed->Button5, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().value(0).text, QStringLiteral("已刷新记录,请重新重发"));
        QCOMPARE(open<TsendLIB>(22)->ADOQuery1->rowCount(), 0);
        auto *sent = open<Tsendsuccess>(23);
        QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1), Sorted(numbers));
        QVERIFY(TimesTaken(peer).isEmpty());
    } else {
        const QString asked = QStringLiteral("50个号码在发送中断时状态不明：网关可能已经收到并扣费。\n再发这50"
                                             "个号码可能重复扣费，是否也重发这些号码？\n（选“否”只重发其余失败的号码）");
        QString question;
        ClickNextBox(QDialogButtonBox::Cancel, &question);
        QTest::mouseClick(failed->Button5, Qt::LeftButton);
        QCOMPARE(question, asked);
        QVERIFY(TimesTaken(peer).isEmpty());
        failed = open<TsendLIB>(22);
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
        ClickNextBox(QDialogButtonBox::Yes, &question);
        QTest::mouseClick(failed->Button5, Qt::LeftButton);
        QCOMPARE(question, asked);
        QCOMPARE(Sorted(TimesTaken(peer).keys()), Sorted(numbers));
        QCOMPARE(open<TsendLIB>(22)->ADOQuery1->rowCount(), 0);
    }
    for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile()})
        QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    QCOMPARE(peer.balance(), balance - (balanceMoved ? 50 : 0));
}

// A send killed (kill -9) while the gateway, which never got its second
// batch, held the connection: after the next start the records it became
// name every recipient as the send's own records would, in the failed and
// the sent records, and "重发" (once GETRET, or the balance for an MMS, has
// settled the batch as not taken, which leaves no recovery file) opens the
// sender with the failed recipients and their contacts in its "联系人"
// column. The names are those of the list the send read, though the contact
// book renamed its contacts since; a list replaced before the start leaves
// them to the contact book.
void TestRecoveredRecords::killedSendNamed_data()
{
    QTest::addColumn<TChildSend>("kind");
    QTest::addColumn<bool>("listReplaced");

    QTest::newRow("SMS") << TChildSend::Sms << false;
    QTest::newRow("SMS, another list chosen before the start") << TChildSend::Sms << true;
    QTest::newRow("MMS") << TChildSend::Mms << false;
}

void TestRecoveredRecords::killedSendNamed()
{
    QFETCH(TChildSend, kind);
    QFETCH(bool, listReplaced);
    const bool mms = kind == TChildSend::Mms;
    const QStringList numbers = Numbers(150);
    QList<StagedRecipient> chosen;
    QStringList book;
    for (int i = 0; i < numbers.size(); ++i) {
        chosen << StagedRecipient{numbers.at(i), QStringLiteral("客户%1").arg(i), 1000 + i};
        book << QStringLiteral("(%1,'客户%2（新）','%3')").arg(1000 + i).arg(i).arg(numbers.at(i));
    }
    QVERIFY(ExecSqlStatement("insert into TableContacts (ContactID,ContactName,ContactMobil1) values " + book.join(',')));
    QCOMPARE(StageRecipients(chosen), int(numbers.size()));
    // Batches of 70: the first taken, the second lost.
    const QString word = mms ? "SENDMMS3" : "SENDC";
    peer.setFault(word, Fault::Lost, 0, 1, 1);
    QVERIFY(KillSendChild(kind, folder->path(), peer, Serial, Password,
                          [&] { return peer.words().count(word) >= 2; }));
    peer.clearFaults();
    if (listReplaced) {
        ExecSqlStatement("delete from tempMobileAll");
        StageNumbers({"13800000009"});
    }
    const auto named = [&](int first, int count, bool withId) {
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << numbers.at(i) + QStringLiteral("|客户%1").arg(i) + (listReplaced ? "（新）" : "") +
                    (withId ? QStringLiteral("|%1").arg(1000 + i) : QString());
        return Sorted(out);
    };

    start();
    auto *sent = open<Tsendsuccess>(mms ? 93000 : 23);
    QCOMPARE(Listed(sent->DBGrid3, sent->DBGrid1, true), named(0, 70, false));
    auto *failed = open<TsendLIB>(mms ? 92000 : 22);
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2, true), named(70, 80, false));

    // The sender's recipient grid: its caption of the contacts, then each
    // row's number, contact and contact id.
    QStringList inSender;
    const auto read = [&inSender](QTableView *grid) {
        inSender = QStringList{grid->model()->headerData(1, Qt::Horizontal).toString()} +
                   Sorted(GridRows(grid, {0, 1, 2}));
        return int(QDialog::Rejected);
    };
    ModalStandIn::answer<TSendSMSForm>([&](TSendSMSForm &compose) { return read(compose.DBGrid1); });
    ModalStandIn::answer<TSendSMS2Form>([&](TSendSMS2Form &sender) { return read(sender.DBGridEh1); });
    failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
    QTest::mouseClick(failed->Button5, Qt::LeftButton);
    QCOMPARE(inSender, QStringList{QStringLiteral("联系人")} + named(70, 80, true));
    for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile()})
        QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
}

// A send from the compose window stopped by a full disk after its second
// batch, its window closed: as soon as the disk has room again its records
// are stored, without a start or a send, and the failed records on show list
// them at once; "重发" there sends the numbers that did not go, each once.
void TestRecoveredRecords::stoppedSendStoredWithoutRestart()
{
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    QVERIFY(LeaveOlderFault(*folder));
    WaitingRecordsRetryMs = 20;
    start();
    const QStringList numbers = Numbers(700);
    StageNumbers(numbers);
    auto *compose = new TSendSMSForm(main.get(), -1);
    compose->Memo1->setPlainText(QStringLiteral("hello"));
    compose->SetStatus();
    compose->show();
    QVERIFY(QTest::qWaitForWindowExposed(compose, WaitLimitMs));
    peer.setFault("SENDC", Fault::Late, 300, 1, 1);
    {
        WhenReceived full(peer, "SENDC", 2, [&] { disk.fill(); });
        ClickAsUser(compose->Button8);
    }
    QCOMPARE(peer.balance(), 10000 - 140);
    QVERIFY(MsgBox::recorded().last().text.contains("发送记录暂未保存"));
    compose->close();
    delete compose;
    peer.clearFaults();

    auto *failed = open<TsendLIB>(22);
    QVERIFY(failed);
    QCOMPARE(failed->ADOQuery1->rowCount(), 1); // the older fault's record
    disk.release();
    QTRY_COMPARE(main->ShownPanel<TsendLIB>()->ADOQuery1->rowCount(), 2);
    QVERIFY(!SendJournalPending());
    failed = main->ShownPanel<TsendLIB>();
    QCOMPARE(Listed(failed->DBGrid1, failed->DBGrid2),
             Sorted(numbers.mid(140) + QStringList{"13700000001", "13700000002"}));

    AnswerResends();
    failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
    QTest::mouseClick(failed->Button5, Qt::LeftButton);
    QMap<QString, int> once;
    for (const QString &number : numbers)
        once[number] = 1;
    QCOMPARE(TimesTaken(peer), once);
    QCOMPARE(peer.balance(), 10000 - 700);
}


// A send of a few thousand named recipients killed (kill -9) while the
// gateway holds back the answer to a batch it took, or after it lost one
// (file mode from 5,000 numbers, its fixed-line numbers in files of their
// own; the plain batches below), in a folder with a past. Each of two
// starts after it (online: the batch in doubt settled at once) leaves no
// recovery file, and the panels list every recipient once with its name,
// as the gateway took them; the second start changes nothing. "重发" opens
// the sender with every failed recipient's contact, and sends them: each
// number charged once in all.
void TestRecoveredRecords::killedNamedSendRecovered_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("fixedEvery"); // every n-th number a fixed line (0: none)
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("held");       // the request of word the fault hits; SENDFILE2: the file whose last chunk
    QTest::addColumn<bool>("taken");     // the gateway took it (no answer) or lost it

    QTest::newRow("file mode, the only file taken") << 5000 << 0 << "SENDFILE2" << 1 << true;
    QTest::newRow("file mode, the first of two files lost") << 12000 << 0 << "SENDFILE2" << 1 << false;
    QTest::newRow("file mode, the fixed-line file taken") << 12000 << 40 << "SENDFILE2" << 3 << true;
    QTest::newRow("file mode, the second file's announce lost") << 12000 << 40 << "SENDFILE1" << 2 << false;
    QTest::newRow("plain mode, the fixed-line batch taken") << 3000 << 50 << "SENDC" << 43 << true;
}

void TestRecoveredRecords::killedNamedSendRecovered()
{
    QFETCH(int, count);
    QFETCH(int, fixedEvery);
    QFETCH(QString, word);
    QFETCH(int, held);
    QFETCH(bool, taken);
    peer.setBalance(100000);
    QStringList numbers;
    QList<StagedRecipient> chosen;
    QStringList book;
    for (int i = 0; i < count; ++i) {
        const QString number = fixedEvery && i % fixedEvery == 7 ? QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'))
                                                                 : QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        numbers << number;
        chosen << StagedRecipient{number, QStringLiteral("客户%1").arg(i), 1000 + i};
        book << QStringLiteral("(%1,'客户%2','%3')").arg(1000 + i).arg(i).arg(number);
    }
    for (qsizetype i = 0; i < book.size(); i += 500)
        QVERIFY(ExecSqlStatement("insert into TableContacts (ContactID,ContactName,ContactMobil1) values " +
                                 book.mid(i, 500).join(',')));
    QVERIFY(LeaveOlderFault(*folder));
    QCOMPARE(StageRecipients(chosen), count);
    if (word == QLatin1String("SENDFILE2")) {
        // Files of 10100 numbers, the mobile numbers first: the request
        // that carries the last chunk of file `held`.
        QStringList mobile, fixed;
        for (const QString &number : std::as_const(numbers))
            (number.startsWith(QLatin1Char('0')) ? fixed : mobile) << number;
        QList<QStringList> files;
        for (const QStringList &pass : {mobile, fixed})
            for (qsizetype i = 0; i < pass.size(); i += 10100)
                files << pass.mid(i, 10100);
        int chunks = 0;
        for (int k = 0; k < held; ++k)
            chunks += FileChunkCount(
                ZipOneMember(QStringLiteral("up%1.txt").arg(k + 1), files.at(k).join(',').toLatin1() + "\r\n").size());
        held = chunks;
    }
    peer.setFault(word, taken ? Fault::Silent : Fault::Lost, 0, 1, held - 1);
    QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, Serial, Password,
                          [&] { return peer.words().count(word) >= held; }));
    peer.clearFaults();
    const int charged = 100000 - peer.balance();
    QVERIFY(charged > 0 || !taken);
    peer.clearTranscript();

    const QStringList old{"13700000001", "13700000002"};
    QStringList seen;
    for (int restart = 0; restart < 2; ++restart) {
        main.reset();
        start();
        SettleUnconfirmedBatch(true); // as a start online settles it
        for (const QString &file :
             {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile(), SendJournalFile()})
            QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
        auto *sent = open<Tsendsuccess>(23);
        const QStringList delivered = Listed(sent->DBGrid3, sent->DBGrid1, true);
        auto *failed = open<TsendLIB>(22);
        const QStringList left = Listed(failed->DBGrid1, failed->DBGrid2, true);
        QStringList all;
        for (const QString &row : delivered + left) {
            all << row.section(QLatin1Char('|'), 0, 0);
            QVERIFY2(old.contains(all.last()) || !row.section(QLatin1Char('|'), 1).isEmpty(), qPrintable(row));
        }
        QCOMPARE(Sorted(all), Sorted(numbers + old));
        QCOMPARE(int(delivered.size()), charged);
        if (restart == 1)
            QCOMPARE(delivered + left, seen);
        seen = delivered + left;
        QVERIFY(TimesTaken(peer).isEmpty());
    }

    // The sender of each failed record of the send lists its contacts.
    auto *failed = open<TsendLIB>(22);
    QStringList inSender;
    ModalStandIn::answer<TSendSMSForm>([&inSender](TSendSMSForm &compose) {
        inSender = GridRows(compose.DBGrid1, {0, 1});
        return int(QDialog::Rejected);
    });
    int listed = 0;
    for (int row = 0; row < failed->ADOQuery1->rowCount(); ++row) {
        if (failed->ADOQuery1->record(row).value(QStringLiteral("SMSId")).toInt() == 1)
            continue; // the older fault's
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(row, 1));
        QTest::mouseClick(failed->Button5, Qt::LeftButton);
        for (const QString &recipient : std::as_const(inSender))
            QVERIFY2(!recipient.section(QLatin1Char('|'), 1).isEmpty(), qPrintable(recipient));
        listed += int(inSender.size());
    }
    QCOMPARE(listed, count - charged);
    ModalStandIn::clear();
    AnswerResends();
    for (int round = 0; round < 4; ++round) {
        failed = open<TsendLIB>(22);
        if (failed->ADOQuery1->rowCount() == 0)
            break;
        failed->DBGrid1->setCurrentIndex(failed->ADOQuery1->index(0, 1));
        QTest::mouseClick(failed->Button5, Qt::LeftButton);
    }
    QCOMPARE(open<TsendLIB>(22)->ADOQuery1->rowCount(), 0);
    QCOMPARE(100000 - peer.balance(), count + int(old.size()));
}

// A batch the gateway took whose record went before the doubt was settled
// (deleted while the gateway could not be reached): the start that settles
// it leaves no recovery file, charges nothing, and a second start finds
// nothing to do. The same for an older fault's batch, which GETRET names.
void TestRecoveredRecords::takenBatchWithoutRecordSettled_data()
{
    QTest::addColumn<QString>("word"); // the killed send's batch in doubt; empty: the older fault's
    QTest::newRow("killed send, plain batch") << "SENDC";
    QTest::newRow("killed send, file batch") << "SENDFILE2";
    QTest::newRow("older fault") << QString();
}

void TestRecoveredRecords::takenBatchWithoutRecordSettled()
{
    QFETCH(QString, word);
    QVERIFY(LeaveOlderFault(*folder));
    const auto left = [] {
        QStringList files;
        for (const QString &file :
             {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile(), SendJournalFile()})
            if (QFile::exists(AppFile(file)))
                files << file;
        return files;
    };
    if (!word.isEmpty()) {
        const QStringList numbers = Numbers(word == QLatin1String("SENDC") ? 300 : 5000);
        StageNumbers(numbers);
        const int held = word == QLatin1String("SENDC")
            ? 3
            : FileChunkCount(ZipOneMember(QStringLiteral("up1.txt"), numbers.join(',').toLatin1() + "\r\n").size());
        peer.setFault(word, Fault::Silent, 0, 1, held - 1);
        QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, Serial, Password,
                              [&] { return peer.words().count(word) >= held; }));
        peer.clearFaults();
    } else {
        peer.setLastBatch(QStringLiteral("2,0301100000000"));
    }
    start(); // offline: nothing settled
    QCOMPARE(left(), QStringList({ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()}));
    const QString record = QString::fromLatin1(folder->read(ErrMobileIdFile())).trimmed();
    QVERIFY(ExecSqlStatement("delete from tSMSListsChild where smsId=" + record));
    QVERIFY(ExecSqlStatement("delete from tSMSLists where smsId=" + record));
    const int balance = peer.balance();
    for (int restart = 0; restart < 2; ++restart) {
        main.reset();
        start();
        SettleUnconfirmedBatch(true);
        QCOMPARE(left(), QStringList());
    }
    QCOMPARE(peer.balance(), balance);
}

SEND_CHILD_TEST_MAIN(TestRecoveredRecords)
#include "tst_recoveredrecords.moc"
