// The sent and failed record panels over a fixture database: what each kind
// and period lists, the deletion with its backup copy, the check of the
// unconfirmed batch before a resend, and the personalised resend against the
// gateway peer.
#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include "data/appglobals.h"
#include "records/draftspanel.h"
#include "records/failedrecordspanel.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "send/personalsend.h"
#include "programfolder.h"
#include "readback.h"
#include "testdefaults.h"
#include "quietmainwindow.h"
#include "senderwatch.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "records/sentrecordspanel.h"
#include "records/surveyrecordspanel.h"

#include <QCalendarWidget>
#include <QToolButton>
#include <QFile>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include "records/querybuilder.h"
#include "widgets/modalwindows.h"
#include "sending/specialsendwindow.h"
#include "widgets/progresswindows.h"
#include "sending/composewindow.h"
#include "data/spreadsheetreader.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

const QString Serial = QStringLiteral("SN500");
const QString Password = QStringLiteral("pw5");

QSqlDatabase database() { return QSqlDatabase::database(TDataModule1::connectionName()); }

int Count(const QString &sql)
{
    QSqlQuery q(database());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Batches: 1 SMS with delivered A, B (null code) and failed C; 2 SMS all
// delivered; 3 fax; 4 MMS with its page; 5 a failed personalised SMS; 7 an SMS
// of November 2024 whose delivered row went to the monthly table; 6 a draft.
const QStringList Fixture = {
    "insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,Class,ISsuccess,Alterable,SMSCount,SMSErrCount,"
    "MobilePhone,PrepareField1) values "
    "(1,'短信一','2025-03-01 10:00:00',1,null,1,'1',3,1,'A,B,C','1.5'),"
    "(2,'短信二','2025-03-05 09:00:00',1,null,1,null,1,0,'D',null),"
    "(3,'fax.tif','2025-03-02 08:00:00',1,2,1,'1',2,1,'F1,F2',null),"
    "(4,'彩信','2025-03-03 08:00:00',1,5,1,'1',2,1,'M1,M2',null),"
    "(5,'个性','2025-03-04 08:00:00',1,null,0,'1',1,1,'P1',null),"
    "(6,'草稿','2025-03-04 08:00:00',0,null,0,null,1,0,'X',null),"
    "(7,'旧短信','2024-11-10 08:00:00',1,null,1,'1',2,1,'Q1,Q2',null)",
    "insert into tSMSListsChild (smsPhoneId,smsId,phone,contactName,errorCode,dSendTime) values "
    "(1,1,'A','甲','','2025-03-01 10:00:00'),(2,1,'B','乙',null,'2025-03-01 10:00:00'),(3,1,'C','丙','0',null),"
    "(4,2,'D','丁','',null),(5,3,'F1','','E1',null),(6,3,'F2','','',null),"
    "(7,4,'M1','','9',null),(8,4,'M2','',null,null),(9,5,'P1','','0',null),(10,6,'X','',null,null),"
    "(12,7,'Q2','','0',null)",
    "insert into tSMScxLists (SMSId,fcount,pic1,txt1) values (4,1,'a.jpg','页一')",
    "create table tSMSListsChild202411 as select * from tSMSListsChild where 0",
    "insert into tSMSListsChild202411 (smsPhoneId,smsId,phone,errorCode,dSendTime) "
    "values (11,7,'Q1','','2024-11-10 08:00:00')",
};

// "smsid:phone,phone" for every listed batch, in list order.
QStringList Listed(QTableView *records, QAbstractItemModel *recipients)
{
    QStringList out;
    auto *model = qobject_cast<QSqlQueryModel *>(records->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        records->setCurrentIndex(model->index(row, 1));
        QStringList phones;
        for (int r = 0; r < recipients->rowCount(); ++r)
            phones << recipients->index(r, 3).data().toString();
        out << model->record(row).value("smsid").toString() + ":" + phones.join(',');
    }
    return out;
}

void SelectIds(QTableView *grid, const QList<int> &ids)
{
    auto *model = qobject_cast<QSqlQueryModel *>(grid->model());
    for (int row = 0; row < model->rowCount(); ++row)
        if (ids.contains(model->record(row).value("smsid").toInt()))
            grid->selectionModel()->select(model->index(row, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QDate Day(const QString &text) { return QDate::fromString(text, "yyyy-MM-dd"); }

// A right click in the grid and a click on the item of its menu; false
// without the menu or the item.
bool ClickGridMenu(QTableView *grid, const QString &item)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == item) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    menu->close();
    return false;
}

} // namespace

using PanelMaker = std::function<QWidget *()>;
Q_DECLARE_METATYPE(PanelMaker)

// A record panel of a tree node, shown as the main window shows it.
template <class Panel> PanelMaker PanelOfNode(int node)
{
    return [node] {
        auto *panel = new Panel;
        panel->NodeCode = node;
        panel->FormShow();
        return panel;
    };
}

class TestRecordPanels : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    QList<SenderSeen> opened;

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        QVERIFY(execAll(Fixture));
        UseTestDefaults();
        UseGatewayPeer(peer, Serial, Password);
        opened.clear();
        ModalStandIn::clear();
        WatchSenders(&opened);
        folder->takeMessages();
    }
    void cleanup()
    {
        ModalStandIn::clear();
        IsOperator = 0;
        folder.reset();
    }

    void listing_data();
    void listing();
    void resendStagesRecipients_data();
    void resendStagesRecipients();
    void deletion_data();
    void deletion();
    void recoveryCheck_data();
    void recoveryCheck();
    void personalResend_data();
    void personalResend();
    void findRecipients();
    void advancedQuery_data();
    void advancedQuery();
    void dateFields_data();
    void dateFields();
    void recipientGrid_data();
    void recipientGrid();
    void pastTheReadRows_data();
    void pastTheReadRows();
    void personalResendOfALongList_data();
    void personalResendOfALongList();
    void readAgainPastTheReadRows_data();
    void readAgainPastTheReadRows();
};

// Each kind lists its own batches, newest first, with only the delivered
// (sent panel) or only the failed (failed panel) recipients; the dates take
// whole days; the monthly table's rows are read with the live ones.
void TestRecordPanels::listing_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("sent SMS") << false << 23 << "" << "" << QStringList{"2:D", "1:A,B", "7:Q1"} << QStringList{};
    QTest::newRow("unknown node is SMS") << false << 0 << "" << "" << QStringList{"2:D", "1:A,B", "7:Q1"}
                                         << QStringList{};
    QTest::newRow("sent fax") << false << 63000 << "" << "" << QStringList{"3:F2"} << QStringList{};
    QTest::newRow("sent MMS") << false << 93000 << "" << "" << QStringList{"4:M2"} << QStringList{};
    QTest::newRow("sent voice, none") << false << 83000 << "" << "" << QStringList{} << QStringList{};
    QTest::newRow("sent, one whole day") << false << 23 << "2025-03-01" << "2025-03-01" << QStringList{"1:A,B"}
                                         << QStringList{};
    QTest::newRow("sent, from a day on") << false << 23 << "2025-03-02" << "" << QStringList{"2:D"} << QStringList{};
    QTest::newRow("sent, end before start") << false << 23 << "2025-03-05" << "2025-03-01"
                                            << QStringList{"2:D", "1:A,B", "7:Q1"}
                                            << QStringList{"前面时间应小于后面时间！"};
    QTest::newRow("failed SMS") << true << 22 << "" << "" << QStringList{"5:P1", "1:C", "7:Q2"} << QStringList{};
    QTest::newRow("failed fax") << true << 62000 << "" << "" << QStringList{"3:F1"} << QStringList{};
    QTest::newRow("failed MMS") << true << 92000 << "" << "" << QStringList{"4:M1"} << QStringList{};
    QTest::newRow("failed, up to a day") << true << 22 << "" << "2025-03-03" << QStringList{"1:C", "7:Q2"}
                                         << QStringList{};
}

void TestRecordPanels::listing()
{
    QFETCH(bool, failed);
    QFETCH(int, node);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, messages);

    if (failed) {
        TsendLIB panel;
        panel.NodeCode = node;
        panel.FormShow();
        QCOMPARE(RecordListKind, QString("smslost"));
        panel.SetFromDate(Day(from));
        panel.SetToDate(Day(to));
        panel.Button7Click();
        QCOMPARE(Listed(panel.DBGrid1, panel.ADOTable1), listed);
        QCOMPARE(panel.lrecord->text(), "发送失败记录条数为:" + QString::number(listed.size()));
    } else {
        Tsendsuccess panel;
        panel.NodeCode = node;
        panel.FormShow();
        QCOMPARE(RecordListKind, QString("smssucess"));
        panel.SetFromDate(Day(from));
        panel.SetToDate(Day(to));
        panel.ButtonQueryClick();
        QCOMPARE(Listed(panel.DBGrid3, panel.ADOTable1), listed);
        QCOMPARE(panel.Label4->text(), "发送成功记录条数为:" + QString::number(listed.size()));
    }
    QCOMPARE(folder->takeMessages(), messages);
}

// "重发" stages the batch's delivered (sent panel, as a new record) or failed
// recipients (failed panel, replacing the batch) and opens the sender.
void TestRecordPanels::resendStagesRecipients_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("smsId");
    QTest::addColumn<QStringList>("staged");
    QTest::addColumn<int>("draftSmsId");

    QTest::newRow("sent SMS") << false << 23 << 1 << QStringList{"A", "B"} << -1;
    QTest::newRow("sent, monthly table") << false << 23 << 7 << QStringList{"Q1"} << -1;
    QTest::newRow("failed SMS") << true << 22 << 1 << QStringList{"C"} << 1;
    QTest::newRow("failed fax") << true << 62000 << 3 << QStringList{"F1"} << 3;
}

void TestRecordPanels::resendStagesRecipients()
{
    QFETCH(bool, failed);
    QFETCH(int, node);
    QFETCH(int, smsId);
    QFETCH(QStringList, staged);
    QFETCH(int, draftSmsId);

    auto pick = [&](QTableView *grid) {
        auto *model = qobject_cast<QSqlQueryModel *>(grid->model());
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->record(row).value("smsid").toInt() == smsId)
                grid->setCurrentIndex(model->index(row, 1));
    };
    std::unique_ptr<TsendLIB> lib;
    std::unique_ptr<Tsendsuccess> sent;
    if (failed) {
        lib = std::make_unique<TsendLIB>();
        lib->NodeCode = node;
        lib->FormShow();
        pick(lib->DBGrid1);
        lib->Button5Click();
    } else {
        sent = std::make_unique<Tsendsuccess>();
        sent->NodeCode = node;
        sent->FormShow();
        pick(sent->DBGrid3);
        sent->Button10Click();
    }
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().window, QString(node == 62000 ? "TSendFax" : "TSendSMSForm"));
    QCOMPARE(opened.first().draftSmsId, draftSmsId);
    QCOMPARE(opened.first().rows.size(), staged.size());
    QCOMPARE(rows("select phone from tempMobileAll order by phone"), staged);
}

// Deletion copies batches, recipient rows and pages into the backup tables
// (made on first use) and deletes them, all in one transaction; refusals and
// a cancelled question change nothing.
void TestRecordPanels::deletion_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("node");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("isOperator");
    QTest::addColumn<QString>("oldBackup"); // a backup table made earlier, or empty
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("backedUp"); // "table:count" of each backup table, "-" when it does not exist
    QTest::addColumn<QStringList>("left");     // SMSIds left in tSMSLists

    const QStringList all{"1", "2", "3", "4", "5", "6", "7"};
    const QStringList none{"-", "-", "-"};
    QTest::newRow("sent SMS, two batches")
        << false << 23 << QList<int>{1, 2} << QList<int>{} << 0 << "" << QStringList{"已选中2条,确定是否删除?"}
        << QStringList{"2", "4", "-"} << QStringList{"3", "4", "5", "6", "7"};
    QTest::newRow("batch of an archived month") << false << 23 << QList<int>{7} << QList<int>{} << 0 << ""
                                                << QStringList{"已选中1条,确定是否删除?"}
                                                << QStringList{"1", "2", "-"}
                                                << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("failed MMS with its page") << true << 92000 << QList<int>{4} << QList<int>{} << 0 << ""
                                              << QStringList{"已选中1条,确定是否删除?"}
                                              << QStringList{"1", "2", "1"}
                                              << QStringList{"1", "2", "3", "5", "6", "7"};
    QTest::newRow("cancelled") << true << 22 << QList<int>{1} << QList<int>{MsgBox::IdCancel} << 0 << ""
                               << QStringList{"已选中1条,确定是否删除?"} << none << all;
    QTest::newRow("sent, nothing selected") << false << 23 << QList<int>{} << QList<int>{} << 0 << ""
                                            << QStringList{"没有选择数据,不能进行删除!"} << none << all;
    QTest::newRow("failed, nothing selected") << true << 22 << QList<int>{} << QList<int>{} << 0 << ""
                                              << QStringList{"没有选择数据,不能进行删除!"} << none << all;
    QTest::newRow("sent, empty list") << false << 83000 << QList<int>{} << QList<int>{} << 0 << ""
                                      << QStringList{"没有任何数据,不能进行删除!"} << none << all;
    QTest::newRow("operator without right 14") << false << 23 << QList<int>{1} << QList<int>{} << 1 << ""
                                               << QStringList{"只有系统管理员才能进行此操作！"} << none << all;
    // A backup table that cannot take the copy: nothing is deleted, nothing half-copied.
    QTest::newRow("copy fails") << false << 23 << QList<int>{1} << QList<int>{} << 0 << "create table tSMSListsbak(x)"
                                << QStringList{"已选中1条,确定是否删除?", "*"} << QStringList{"0", "-", "-"} << all;
}

void TestRecordPanels::deletion()
{
    QFETCH(bool, failed);
    QFETCH(int, node);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, answers);
    QFETCH(int, isOperator);
    QFETCH(QString, oldBackup);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, backedUp);
    QFETCH(QStringList, left);

    if (!oldBackup.isEmpty())
        QVERIFY(execAll({oldBackup}));
    IsOperator = isOperator;
    MsgBox::scriptAnswers(answers);
    const int childrenBefore = Count("select count(*) from tSMSListsChild") + 1; // + the monthly row
    if (failed) {
        TsendLIB panel;
        panel.NodeCode = node;
        panel.FormShow();
        SelectIds(panel.DBGrid1, selected);
        panel.Button3Click();
    } else {
        Tsendsuccess panel;
        panel.NodeCode = node;
        panel.FormShow();
        SelectIds(panel.DBGrid3, selected);
        panel.Button1Click();
        QCOMPARE(panel.ScrollLocked, 0);
    }
    QStringList shown = folder->takeMessages();
    if (messages.value(1) == "*" && shown.size() == 2)
        shown[1] = "*"; // the database's own text
    QCOMPARE(shown, messages);

    QStringList counts;
    for (const char *table : {"tSMSListsbak", "tSMSListsChildbak", "tSMScxListsbak"})
        counts << (Count(QString("select count(*) from sqlite_master where name='%1'").arg(table)) == 1
                       ? QString::number(Count(QString("select count(*) from %1").arg(table)))
                       : QString("-"));
    if (!oldBackup.isEmpty())
        counts[0] = QString::number(Count("select count(*) from tSMSListsbak"));
    QCOMPARE(counts, backedUp);
    QCOMPARE(rows("select SMSId from tSMSLists order by SMSId"), left);
    // Recipient rows go with their batches, and nowhere else.
    const int childrenNow = Count("select count(*) from tSMSListsChild") + Count("select count(*) from tSMSListsChild202411");
    const int copied = backedUp.at(1) == "-" ? 0 : backedUp.at(1).toInt();
    QCOMPARE(childrenNow, childrenBefore - copied);
    if (copied > 0) {
        // The copy holds the rows as they were.
        QCOMPARE(Count("select count(*) from tSMSListsChildbak b join tSMSListsbak l on l.SMSId=b.smsId"), copied);
        QCOMPARE(Count("select count(*) from tSMSListsbak where SMSContent is null or Sendtime is null"), 0);
    }
    if (backedUp.at(2) == "1")
        QCOMPARE(rows("select pic1 || txt1 from tSMScxListsbak"), QStringList{"a.jpg页一"});
    QCOMPARE(Count("select count(*) from tSMScxLists"), left.contains("4") ? 1 : 0);
}

// "重发" with an unconfirmed batch: corrected when the gateway carried it out,
// nothing at all without an answer, a normal resend otherwise. An answer
// settles the doubt: none of the three recovery files is left; without one
// they all stay.
void TestRecordPanels::recoveryCheck_data()
{
    QTest::addColumn<bool>("pending");       // the recovery files exist
    QTest::addColumn<QString>("lastBatch");  // what the peer carried out last
    QTest::addColumn<bool>("silent");        // the peer does not answer GETRET
    QTest::addColumn<int>("recordId");       // ErrMobileID.txt
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("resent");
    QTest::addColumn<QStringList>("failedRows"); // phones of batch 1 still failed
    QTest::addColumn<int>("errCount");           // SMSErrCount of batch 1
    QTest::addColumn<bool>("filesLeft");

    const QString batch = "7,MARK0001";
    QTest::newRow("nothing pending") << false << "" << false << 1 << QStringList{} << true << QStringList{"C"} << 1
                                     << false;
    QTest::newRow("answered, arrived") << true << batch << false << 1 << QStringList{"已刷新记录,请重新重发"} << false
                                       << QStringList{} << 0 << false;
    QTest::newRow("no answer") << true << batch << true << 1 << QStringList{"网络连接失败，请稍候重发"} << false
                               << QStringList{"C"} << 1 << true;
    QTest::newRow("answered, nothing carried out") << true << "" << false << 1 << QStringList{} << true
                                                   << QStringList{"C"} << 1 << false;
    QTest::newRow("answered, another batch") << true << "8,MARK0002" << false << 1 << QStringList{} << true
                                             << QStringList{"C"} << 1 << false;
    QTest::newRow("answered, record gone") << true << batch << false << 99 << QStringList{} << true
                                           << QStringList{"C"} << 1 << false;
}

void TestRecordPanels::recoveryCheck()
{
    QFETCH(bool, pending);
    QFETCH(QString, lastBatch);
    QFETCH(bool, silent);
    QFETCH(int, recordId);
    QFETCH(QStringList, messages);
    QFETCH(bool, resent);
    QFETCH(QStringList, failedRows);
    QFETCH(int, errCount);
    QFETCH(bool, filesLeft);

    if (pending) {
        // The batch held C (still failed) and A (the number a quote would break).
        WriteUnconfirmedBatch({"C", "A'"}, 7, "MARK0001", 1);
        folder->write("ErrMobileID.txt", QByteArray::number(recordId) + "\r\n");
    }
    peer.setLastBatch(lastBatch);
    if (silent) {
        peer.setFault("GETRET", GatewayPeer::Fault::Silent);
        ReplyTimeout = 1; // the silence is waited out
    }

    TsendLIB panel;
    panel.NodeCode = 22;
    panel.FormShow();
    auto *model = panel.ADOQuery1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->record(row).value("smsid").toInt() == 1)
            panel.DBGrid1->setCurrentIndex(model->index(row, 1));
    panel.Button5Click();

    QCOMPARE(folder->takeMessages(), messages);
    QCOMPARE(opened.size(), resent ? 1 : 0);
    if (resent)
        QCOMPARE(rows("select phone from tempMobileAll"), QStringList{"C"});
    QCOMPARE(rows("select phone from tSMSListsChild where smsId=1 and errorCode<>'' order by phone"), failedRows);
    QCOMPARE(Count("select SMSErrCount from tSMSLists where SMSId=1"), errCount);
    for (const char *file : {"ErrMobileCount.txt", "ErrMobile.txt", "ErrMobileID.txt"})
        QVERIFY2(QFile::exists(folder->path(file)) == (pending && filesLeft), file);
    QCOMPARE(peer.words().contains("GETRET"), pending);
    // A corrected batch with no failure left is no failed record any more.
    QCOMPARE(Count("select count(*) from tSMSLists where SMSId=1 and Alterable='1'"), failedRows.isEmpty() ? 0 : 1);
    peer.clearFaults();
}

// "个性重发" sends the failed personalised messages (at most one failed
// message, a failed recipient row) through the send entry; the originals are
// deleted only when their rows went out.
void TestRecordPanels::personalResend_data()
{
    QTest::addColumn<QStringList>("extra");       // more fixture statements
    QTest::addColumn<bool>("refused");            // the gateway refuses SENDGXSMS
    QTest::addColumn<QStringList>("sentItems");   // the items of the SENDGXSMS requests
    QTest::addColumn<QStringList>("left");        // personalised originals (SMSId >= 5) left

    // 20: two failed messages; 21: its failure was corrected; 22: timed.
    const QString more = "insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess,Alterable,SMSCount,"
                         "SMSErrCount,MobilePhone,FixedTime) values "
                         "(20,'两条','2025-03-04 08:00:00',1,0,'1',2,2,'R1',null),"
                         "(21,'已到','2025-03-04 08:00:00',1,1,'1',1,1,'R2',null),"
                         "(22,'定时','2025-03-04 08:00:00',1,0,'1',1,1,'R3','2099-01-01 08:30:00'),"
                         "(23,'过时','2025-03-04 08:00:00',1,0,'1',1,1,'R4','2020-01-01 08:30:00')";
    const QString moreRows = "insert into tSMSListsChild (smsId,phone,errorCode) values "
                             "(20,'R1','0'),(20,'R1b','0'),(21,'R2',''),(22,'R3','0'),(23,'R4','0')";
    // Batches 1 and 7 of the common fixture are left out of the list.
    const QStringList fixture{more, moreRows, "update tSMSLists set Alterable=null where SMSId in (1,7)"};
    QTest::newRow("accepted") << fixture << false << QStringList{"P1|||个性"} << QStringList{"7", "20", "21", "22", "23"};
    QTest::newRow("refused") << fixture << true << QStringList{"P1|||个性", "P1|||个性", "P1|||个性", "P1|||个性"}
                             << QStringList{"5", "7", "20", "21", "22", "23"};
    // Only timed ones: sent each at its own time; the one whose time has passed stays unticked.
    QStringList timedOnly = fixture;
    timedOnly << "update tSMSLists set Alterable=null where SMSId=5";
    QTest::newRow("timed only") << timedOnly << false << QStringList{"R3|||定时"}
                                << QStringList{"5", "7", "20", "21", "23"};
}

void TestRecordPanels::personalResend()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, refused);
    QFETCH(QStringList, sentItems);
    QFETCH(QStringList, left);

    QVERIFY(execAll(extra));
    if (refused)
        peer.setFault("SENDGXSMS", GatewayPeer::Fault::WordErr);
    SilentSend = true;

    TsendLIB panel;
    panel.NodeCode = 22;
    panel.FormShow();
    // The rows come in the personalised-send window; "立即提交" sends them.
    ModalStandIn::answer<TSpecialSendFom>([](TSpecialSendFom &list) {
        QTest::mouseClick(list.Button4, Qt::LeftButton);
        return list.result();
    });
    panel.Button2Click();

    QStringList items;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDGXSMS")
            items << r.fields.value(2);
    QCOMPARE(items, sentItems);
    QCOMPARE(rows("select SMSId from tSMSLists where SMSId between 5 and 23 and SMSType=1 order by SMSId"),
             left);
    // The rows that went out are stored as new records.
    QCOMPARE(Count("select count(*) from tSMSLists where SMSId > 23"), refused ? 0 : 1);
    QVERIFY(ResendRecordIds.isEmpty());
    QVERIFY(!SystemBusy);
    SilentSend = false;
}

void TestRecordPanels::findRecipients()
{
    QVERIFY(execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess) values "
                     "(20,'找','2025-03-06 08:00:00',1,1)",
                     "insert into tSMSListsChild (smsPhoneId,smsId,phone,contactName,errorCode) values "
                     "(30,20,'13900000001','王一',''),(31,20,'13900000002','李二',''),(32,20,'13900000011','王三',''),"
                     "(33,20,'13900000012','Ann Lee','')"}));
    Tsendsuccess panel;
    panel.NodeCode = 23;
    panel.FormShow();
    auto *model = qobject_cast<QSqlQueryModel *>(panel.DBGrid3->model());
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->record(row).value("smsid").toInt() == 20)
            panel.DBGrid3->setCurrentIndex(model->index(row, 1));
    auto currentRecipient = [&] {
        const QModelIndex i = panel.DBGrid1->currentIndex();
        return i.isValid() ? panel.ADOTable1->record(i.row()).value(0).toInt() : 0;
    };
    auto search = [&](int field, const QString &text) {
        ModalStandIn::answer<Tserchsmsselectform>([field, text](Tserchsmsselectform &dialog) {
            dialog.ComboBox1->setCurrentIndex(field);
            dialog.Edit1->setText(text);
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
            return dialog.result();
        });
        panel.N1Click();
    };

    // F3 before any search, then a search and every next match.
    panel.DBGrid1FindNext();
    QCOMPARE(folder->takeMessages(), QStringList{"清先设置查询条件"});
    search(0, "王");
    QCOMPARE(currentRecipient(), 30);
    panel.DBGrid1FindNext();
    QCOMPARE(currentRecipient(), 32);
    panel.DBGrid1FindNext();
    QCOMPARE(folder->takeMessages(), QStringList{"查询完毕，请重新设置条件"});
    QCOMPARE(panel.Search.FoundIds, QString("30,32"));

    // The dialog lists the recipient grid's visible captions with the second
    // preselected, and waits on the text.
    QStringList offered;
    int preselected = -1;
    ModalStandIn::answer<Tserchsmsselectform>([&](Tserchsmsselectform &dialog) {
        for (int i = 0; i < dialog.ComboBox1->count(); ++i)
            offered << dialog.ComboBox1->itemText(i);
        preselected = dialog.ComboBox1->currentIndex();
        if (QTest::qWaitForWindowActive(&dialog, WaitLimitMs))
            [&] { QCOMPARE(QApplication::focusWidget(), dialog.Edit1); }();
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        return dialog.result();
    });
    panel.N1Click();
    QStringList visible;
    for (int c = 0; c < panel.ADOTable1->columnCount(); ++c)
        if (!panel.DBGrid1->isColumnHidden(c))
            visible << panel.ADOTable1->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(offered, visible);
    QCOMPARE(preselected, 1);
    // Letters match in any case.
    search(0, "ann lee");
    QCOMPARE(currentRecipient(), 33);

    // The number column; an empty text keeps the dialog with its message.
    search(1, "0002");
    QCOMPARE(currentRecipient(), 31);
    search(1, "");
    QCOMPARE(folder->takeMessages(), QStringList{"请添加查询内容!"});

    // A text with a quote matches nothing and changes nothing in the table.
    search(0, "王' or '1'='1");
    QVERIFY(folder->takeMessages().isEmpty());
    panel.DBGrid1FindNext();
    QCOMPARE(folder->takeMessages(), QStringList{"没有符合条件的记录，请重新设置条件"});
    QCOMPARE(Count("select count(*) from tSMSListsChild where smsId=20"), 4);
    ModalStandIn::clear();
}

void TestRecordPanels::advancedQuery_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("batches"); // smsid of the listed batches, sorted
    QTest::newRow("content contains") << "短信内容" << "包含" << "短信" << QList<int>{1, 2, 7};
    // The count compared is the messages delivered (sent less failed).
    QTest::newRow("count greater") << "发送条数" << "大于" << "1" << QList<int>{1};
    QTest::newRow("recipient name") << "姓名" << "等于" << "丁" << QList<int>{2};
    QTest::newRow("quote matches nothing") << "短信内容" << "包含" << "'" << QList<int>{};
}

void TestRecordPanels::advancedQuery()
{
    QFETCH(QString, field);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QList<int>, batches);
    Tsendsuccess panel;
    panel.NodeCode = 23;
    panel.FormShow();
    ModalStandIn::answer<Tsendhisselectform>([&](Tsendhisselectform &wRef) -> int {
        auto *w = &wRef;
        w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(field));
        w->ComboBox1Change();
        w->ComboBox2->setCurrentIndex(w->ComboBox2->findText(op));
        w->Edit1->setText(value);
        w->Button4Click();
        w->Button3Click();
        return int(QDialog::Rejected);
    });
    panel.Button2Click();
    ModalStandIn::clear();
    QList<int> listed;
    auto *model = qobject_cast<QSqlQueryModel *>(panel.DBGrid3->model());
    for (int row = 0; row < model->rowCount(); ++row)
        listed << model->record(row).value("smsid").toInt();
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, batches);
    QCOMPARE(folder->takeMessages(), QStringList());
}

// The date fields of the record panels and of the advanced search, as the
// user works them: blank at first, the calendar opens at today (at the
// field's date once it has one), a typed date is taken, a text that is no
// date is refused, Delete clears the field.
void TestRecordPanels::dateFields_data()
{
    using Make = PanelMaker;
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("field");
    QTest::newRow("sent, from") << Make([] { return new Tsendsuccess; }) << "dtime3";
    QTest::newRow("sent, to") << Make([] { return new Tsendsuccess; }) << "dtime4";
    QTest::newRow("failed, from") << Make([] { return new TsendLIB; }) << "starttime";
    QTest::newRow("failed, to") << Make([] { return new TsendLIB; }) << "enddate";
    QTest::newRow("survey, from") << Make([] { return new TSMSSearch; }) << "dtime3";
    QTest::newRow("drafts, to") << Make([] { return new TsenddraftForm; }) << "DateTimePicker2";
    QTest::newRow("advanced search") << Make([] {
        auto *w = new Tsendhisselectform(QStringLiteral("smssucess"));
        w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(QStringLiteral("发送时间")));
        return w;
    }) << "cxDateEdit1";
}

void TestRecordPanels::dateFields()
{
    QFETCH(PanelMaker, make);
    QFETCH(QString, field);
    std::unique_ptr<QWidget> window(make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
    auto *edit = window->findChild<TDateField *>(field);
    QVERIFY(edit && edit->isVisible());
    QVERIFY(edit->isBlank());
    QCOMPARE(edit->text(), QString());

    // The button at the field's end opens the calendar at today.
    auto *button = edit->findChild<QToolButton *>();
    QVERIFY(button && button->isVisible());
    const auto openCalendar = [&]() -> QCalendarWidget * {
        QTest::mouseClick(button, Qt::LeftButton);
        QCalendarWidget *calendar = edit->calendar();
        return calendar && calendar->isVisible() ? calendar : nullptr;
    };
    QCalendarWidget *calendar = openCalendar();
    QVERIFY(calendar);
    const QDate today = QDate::currentDate();
    QCOMPARE(calendar->selectedDate(), today);
    QCOMPARE(calendar->yearShown(), today.year());
    QCOMPARE(calendar->monthShown(), today.month());
    // The next day, taken with Enter.
    auto *days = calendar->findChild<QTableView *>();
    QVERIFY(days);
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    QVERIFY(!calendar->isVisible());
    QCOMPARE(edit->date(), today.addDays(1));
    QCOMPARE(edit->text(), today.addDays(1).toString("yyyy-MM-dd"));

    // Delete clears it.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Delete);
    QVERIFY(edit->isBlank());
    QCOMPARE(edit->text(), QString());

    // Typed into the empty field.
    QTest::keyClicks(edit, "2024-3-4");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->date(), QDate(2024, 3, 4));
    QCOMPARE(edit->text(), QString("2024-03-04"));
    QVERIFY(folder->takeMessages().isEmpty());

    // No date: refused, the last date comes back.
    edit->selectAll();
    QTest::keyClicks(edit, "2024-13-40");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(folder->takeMessages(), QStringList{"日期无效，请重新输入!"});
    QCOMPARE(edit->date(), QDate(2024, 3, 4));

    // Now the calendar opens at the field's date.
    calendar = openCalendar();
    QVERIFY(calendar);
    QCOMPARE(calendar->selectedDate(), QDate(2024, 3, 4));
    calendar->close();
}

// The recipient grid of each panel, as the user works it after clicking a
// record: Ctrl+C copies its rows from the current one on, and "导出" of its
// menu exports its rows (not the records') of that record.
void TestRecordPanels::recipientGrid_data()
{
    QTest::addColumn<PanelMaker>("make");
    QTest::addColumn<QString>("records");    // the record grid
    QTest::addColumn<int>("smsId");          // the record clicked
    QTest::addColumn<QString>("recipients"); // the recipient grid
    QTest::addColumn<QString>("copied");     // also what the export writes

    QTest::newRow("sent") << PanelOfNode<Tsendsuccess>(23) << "DBGrid3" << 1 << "DBGrid1" << "甲\tA\t\r\n乙\tB\t\r\n";
    QTest::newRow("failed") << PanelOfNode<TsendLIB>(22) << "DBGrid1" << 1 << "DBGrid2" << "丙\tC\t\r\n";
    QTest::newRow("survey") << PanelMaker([] {
        execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,Class,SMSCount,SMSErrCount) values "
                 "(30,'调查','2025-03-06 08:00:00',1,1,1,0)",
                 "insert into tSMSListsChild (smsPhoneId,smsId,phone,contactName,Company,Reply,errorCode) values "
                 "(40,30,'S1','戊','W公司','Y',null)"});
        return new TSMSSearch;
    }) << "DBGrid3" << 30 << "DBGrid1" << "戊\tS1\tW公司\tY\t\r\n";
    QTest::newRow("drafts") << PanelOfNode<TsenddraftForm>(21) << "DBGrid3" << 6 << "DBGrid1" << "\tX\t\r\n";
}

void TestRecordPanels::recipientGrid()
{
    QFETCH(PanelMaker, make);
    QFETCH(QString, records);
    QFETCH(int, smsId);
    QFETCH(QString, recipients);
    QFETCH(QString, copied);

    // The export is the main window's; it writes the workbook asked for.
    const auto main = quietMainWindow();
    const TForm1::MaintenanceHooks kept = TForm1::Maintenance();
    const QString workbook = folder->path("recipients.xlsx");
    TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) { return workbook; };
    std::unique_ptr<QWidget> window(make());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), WaitLimitMs));
    auto *recordGrid = window->findChild<QTableView *>(records);
    auto *recipientGrid = window->findChild<QTableView *>(recipients);
    QVERIFY(recordGrid && recordGrid->isVisible() && recipientGrid && recipientGrid->isVisible());
    auto *model = qobject_cast<QSqlQueryModel *>(recordGrid->model());
    int row = 0;
    while (row < model->rowCount() && model->record(row).value("smsid").toInt() != smsId)
        ++row;
    QVERIFY(row < model->rowCount());
    const QModelIndex cell = model->index(row, model->record().indexOf("SMSContent"));
    recordGrid->scrollTo(cell);
    QTest::mouseClick(recordGrid->viewport(), Qt::LeftButton, {}, recordGrid->visualRect(cell).center());

    QApplication::clipboard()->clear();
    recipientGrid->setFocus();
    QTest::keyClick(recipientGrid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), copied);

    // The menu at a right click in the grid, and its "导出".
    QVERIFY(ClickGridMenu(recipientGrid, QStringLiteral("导出")));
    TForm1::Maintenance() = kept;
    // The rows of the record clicked, in the grid's visible columns, under their titles.
    TSpreadsheetReader sheet;
    QVERIFY2(sheet.open(workbook), qPrintable(sheet.errorString()));
    QStringList written;
    QVERIFY(sheet.readRows(0, [&written](qint64, const QStringList &cells) {
        written << cells.join('\t') + "\t\r\n";
        return true;
    }));
    QVERIFY(!written.isEmpty());
    written.removeFirst();
    QCOMPARE(written.join(QString()), copied);
}

// A batch of 600 recipients: the grid reads 256 rows at a time, yet find,
// F3, Ctrl+End and select-all reach every row of it.
void TestRecordPanels::pastTheReadRows_data()
{
    QTest::addColumn<PanelMaker>("make");
    QTest::addColumn<QString>("records");    // the record grid
    QTest::addColumn<QString>("recipients"); // the recipient grid
    QTest::addColumn<QString>("batch");      // SMSType,Class,SMSErrCount of the batch
    QTest::addColumn<QString>("code");       // errorCode of its recipients
    QTest::addColumn<bool>("finds");         // the panel has find and F3

    QTest::newRow("sent") << PanelOfNode<Tsendsuccess>(23) << "DBGrid3" << "DBGrid1" << "1,null,0" << "''" << true;
    QTest::newRow("failed") << PanelOfNode<TsendLIB>(22) << "DBGrid1" << "DBGrid2" << "1,null,600" << "'0'" << false;
    QTest::newRow("survey") << PanelMaker([] { return new TSMSSearch; }) << "DBGrid3" << "DBGrid1" << "1,1,0" << "null"
                            << true;
    QTest::newRow("drafts") << PanelOfNode<TsenddraftForm>(21) << "DBGrid3" << "DBGrid1" << "0,null,0" << "null"
                            << false;
}

void TestRecordPanels::pastTheReadRows()
{
    QFETCH(PanelMaker, make);
    QFETCH(QString, records);
    QFETCH(QString, recipients);
    QFETCH(QString, batch);
    QFETCH(QString, code);
    QFETCH(bool, finds);
    QVERIFY(execAll({"insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,Class,ISsuccess,Alterable,SMSCount,"
                     "SMSErrCount) values (50,'大批','2025-03-08 08:00:00'," + batch.section(',', 0, 1) + ",1,'1',600," +
                         batch.section(',', 2) + ")",
                     "with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                     "insert into tSMSListsChild (smsPhoneId,smsId,phone,contactName,errorCode,dSendTime) "
                     "select 2000+i,50,'139'||substr('0000000'||i,-8),case i when 301 then '目标甲' when 451 "
                     "then '目标乙' else '客户'||i end," + code + ",'2025-03-08 08:00:00' from n"}));
    std::unique_ptr<QWidget> window(make());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), WaitLimitMs));
    auto *recordGrid = window->findChild<QTableView *>(records);
    auto *recipientGrid = window->findChild<QTableView *>(recipients);
    QVERIFY(recordGrid && recipientGrid);
    auto *model = qobject_cast<QSqlQueryModel *>(recordGrid->model());
    int row = 0;
    while (row < model->rowCount() && model->record(row).value("smsid").toInt() != 50)
        ++row;
    QVERIFY(row < model->rowCount());
    recordGrid->setCurrentIndex(model->index(row, 1));
    auto *shown = qobject_cast<QSqlQueryModel *>(recipientGrid->model());
    QVERIFY(shown && shown->canFetchMore());
    const auto current = [&] {
        const QModelIndex i = recipientGrid->currentIndex();
        return i.isValid() ? shown->record(i.row()).value("phone").toString().right(3).toInt() : 0;
    };

    if (finds) {
        ModalStandIn::answer<Tserchsmsselectform>([](Tserchsmsselectform &dialog) {
            dialog.ComboBox1->setCurrentIndex(0);
            dialog.Edit1->setText("目标");
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
            return dialog.result();
        });
        // "查找" of the recipient grid's menu.
        QVERIFY(ClickGridMenu(recipientGrid, QStringLiteral("查找")));
        QCOMPARE(current(), 301);
        QVERIFY(recipientGrid->currentIndex().row() >= 256);
        recipientGrid->setFocus();
        QTest::keyClick(recipientGrid, Qt::Key_F3);
        QCOMPARE(current(), 451);
        QTest::keyClick(recipientGrid, Qt::Key_F3);
        QCOMPARE(folder->takeMessages(), QStringList{"查询完毕，请重新设置条件"});
    }

    // Ctrl+End: the last of the 600 in one press; Ctrl+A: all of them.
    recipientGrid->setFocus();
    recipientGrid->setCurrentIndex(shown->index(0, 3));
    QTest::keyClick(recipientGrid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shown->rowCount(), 600);
    QCOMPARE(recipientGrid->currentIndex().row(), 599);
    QCOMPARE(current(), 600);
    if (recipientGrid->selectionMode() == QAbstractItemView::ExtendedSelection) {
        // The batch read again, from its first rows.
        recordGrid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        recordGrid->setCurrentIndex(model->index(row, 1));
        shown = qobject_cast<QSqlQueryModel *>(recipientGrid->model());
        QVERIFY(shown->canFetchMore());
        recipientGrid->setCurrentIndex(shown->index(0, 3));
        QTest::keyClick(recipientGrid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(recipientGrid->selectionModel()->selectedRows().size(), 600);
    }
    ModalStandIn::clear();
}

// 600 failed personalised messages, one record each: "个性重发" loads them
// with the progress window "进度" showing the count read, the panel disabled
// meanwhile, and sends every message loaded, also those the grid has not
// scrolled to, each once. Closing the progress window stops the load: the
// messages loaded so far are offered and sent, the others stay failed.
void TestRecordPanels::personalResendOfALongList_data()
{
    QTest::addColumn<int>("closeAt"); // the count shown when the user closes the progress window (0: never)
    QTest::newRow("whole list") << 0;
    QTest::newRow("progress window closed") << 300;
}

void TestRecordPanels::personalResendOfALongList()
{
    QFETCH(int, closeAt);
    const int loaded = closeAt > 0 ? closeAt : 600;
    QVERIFY(execAll({"delete from tSMSLists", "delete from tSMSListsChild",
                     "with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                     "insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,ISsuccess,Alterable,SMSCount,"
                     "SMSErrCount,MobilePhone) select 1000+i,'个性'||i,'2025-03-09 08:00:00',1,0,'1',1,1,"
                     "'139'||substr('0000000'||i,-8) from n",
                     "insert into tSMSListsChild (smsId,phone,errorCode) select SMSId,MobilePhone,'0' from tSMSLists "
                     "where SMSId>1000"}));
    TsendLIB panel;
    panel.NodeCode = 22;
    panel.FormShow();
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, WaitLimitMs));
    QVERIFY(panel.ADOQuery1->canFetchMore());
    QCOMPARE(panel.lrecord->text(), QStringLiteral("发送失败记录条数为:600"));
    folder->takeMessages();

    // What the progress window shows while the load lets events run, and the
    // user's close of it.
    QStringList progressShown;
    bool panelEnabled = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *progress = panel.findChild<TSendSMSProcessForm *>();
        if (!progress || !progress->isVisible())
            return;
        const QString seen = progress->windowTitle() + '|' + progress->Label1->text();
        if (progressShown.value(progressShown.size() - 1) != seen)
            progressShown << seen;
        panelEnabled = panelEnabled || panel.Panel1->isEnabled();
        if (closeAt > 0 && progress->Label1->text() == QStringLiteral("导入进度: %1/600").arg(closeAt))
            progress->close();
    });
    watch.start();
    qsizetype offered = -1;
    ModalStandIn::answer<TSpecialSendFom>([&](TSpecialSendFom &list) {
        offered = list.Rows.size();
        QTest::mouseClick(list.Button4, Qt::LeftButton);
        return list.result();
    });
    QTest::mouseClick(panel.Button2, Qt::LeftButton);
    watch.stop();

    QStringList steps;
    for (int i = 0; i < loaded; i += 50)
        steps << QStringLiteral("进度|导入进度: %1/600").arg(i);
    if (closeAt > 0)
        steps << QStringLiteral("进度|导入进度: %1/600").arg(closeAt);
    QCOMPARE(progressShown, steps);
    QVERIFY(!panelEnabled);
    QVERIFY(panel.Panel1->isEnabled());
    QVERIFY(!panel.findChild<TSendSMSProcessForm *>());
    QCOMPARE(offered, qsizetype(loaded));

    // Each message loaded went once; a message not loaded keeps its failed record.
    QMap<QString, int> taken;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        const QStringList items = r.fields.value(2).split(QStringLiteral("|||"));
        for (qsizetype i = 0; r.word == QLatin1String("SENDGXSMS") && i + 1 < items.size(); i += 2)
            ++taken[items.at(i) + '|' + items.at(i + 1)];
    }
    QCOMPARE(taken.size(), loaded);
    QSet<QString> left;
    for (const QString &row : rows("select MobilePhone || '|' || SMSContent from tSMSLists where SMSId between 1001 "
                                   "and 1600"))
        left << row;
    for (int i = 1; i <= 600; ++i) {
        const QString message = QStringLiteral("139%1|个性%2").arg(i, 8, 10, QLatin1Char('0')).arg(i);
        QVERIFY2(taken.value(message) + int(left.contains(message)) == 1, qPrintable(message));
    }
    QCOMPARE(folder->takeMessages(),
             (QStringList{"确定是否发送?", QStringLiteral("成功发送%1条,失败0条").arg(loaded)}));
    QCOMPARE(panel.lrecord->text(), QStringLiteral("发送失败记录条数为:%1").arg(600 - loaded));
}

// A long list read again after a send from it (sent and survey records):
// the record the user was on, past the rows the grid had read at first,
// stays current with its recipients (and answers), below the new record.
void TestRecordPanels::readAgainPastTheReadRows_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("recordClass"); // Class of the 600 records
    QTest::addColumn<int>("listed");          // records listed after the send
    QTest::addColumn<QString>("footer");      // the messages of the records listed
    QTest::newRow("sent") << 23 << "null" << 604 << "合计  605";
    QTest::newRow("survey") << 27 << "1" << 601 << "合计    601";
}

void TestRecordPanels::readAgainPastTheReadRows()
{
    QFETCH(int, node);
    QFETCH(QString, recordClass);
    QFETCH(int, listed);
    QFETCH(QString, footer);
    QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                     "insert into tSMSLists (SMSId,SMSContent,Sendtime,SMSType,Class,ISsuccess,SMSCount,SMSErrCount,"
                     "MobilePhone) select 1000+i,'批'||i,'2025-04-01 '||time(i*60,'unixepoch'),1," + recordClass +
                         ",1,1,0,'139'||substr('0000000'||i,-8) from n",
                     "insert into tSMSListsChild (smsId,phone,contactName,errorCode,Reply) select SMSId,MobilePhone,"
                     "'客户'||SMSId,'','Y' from tSMSLists where SMSId>1000"}));
    const auto main = quietMainWindow();
    UseGatewayPeer(peer, Serial, Password); // the start read the folder's settings
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), WaitLimitMs));
    main->SelectNodeByData(node);
    auto *panel = main->ShownPanel<TRecordPanel>();
    QVERIFY(panel);
    // The panel's controls, in the main window's work area.
    auto *grid = panel->Panel1->findChild<QTableView *>("DBGrid3");
    auto *count = panel->Panel1->findChild<QLabel *>("Label4");
    auto *resend = panel->Panel1->findChild<QPushButton *>("Button10");
    auto *recipientGrid = panel->Panel1->findChild<QTableView *>("DBGrid1");
    QVERIFY(grid && count && resend && recipientGrid);
    auto *recipients = qobject_cast<QSqlQueryModel *>(recipientGrid->model());
    QVERIFY(panel->ADOQuery1->canFetchMore());
    // Down the list to its 401st record, newest first: batch 1200.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    const QModelIndex cell = panel->ADOQuery1->index(400, panel->ADOQuery1->record().indexOf("SMSContent"));
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QCOMPARE(panel->ADOQuery1->record(400).value("smsid").toInt(), 1200);

    // "重发" sends the batch again from the compose window.
    ModalStandIn::answer<TSendSMSForm>([](TSendSMSForm &compose) {
        QTest::mouseClick(compose.Button8, Qt::LeftButton);
        return compose.result();
    });
    QTest::mouseClick(resend, Qt::LeftButton);
    QVERIFY(!peer.transcript().isEmpty());
    QCOMPARE(peer.transcript().last().word, QStringLiteral("SENDSMS"));
    QCOMPARE(peer.transcript().last().fields.value(1), QStringLiteral("13900000200"));

    QVERIFY(main->ShownPanel<TRecordPanel>() == panel);
    QCOMPARE(count->text(), QStringLiteral("发送成功记录条数为:%1").arg(listed));
    QCOMPARE(panel->Panel1->findChild<QLabel *>("Footer")->text(), footer);
    // The new record heads the list, as the kind it was sent as.
    QVERIFY(panel->ADOQuery1->record(0).value("smsid").toInt() > 1600);
    QCOMPARE(Count(QStringLiteral("select count(*) from tSMSLists where SMSId>1600 and Class is %1").arg(recordClass)),
             1);
    const QModelIndex current = grid->currentIndex();
    QCOMPARE(current.row(), 401);
    QCOMPARE(panel->ADOQuery1->record(current.row()).value("smsid").toInt(), 1200);
    QCOMPARE(panel->Memo1->toPlainText(), QStringLiteral("批200"));
    QCOMPARE(recipients->record(0).value("contactName").toString(), QStringLiteral("客户1200"));
    if (auto *answers = panel->Panel1->findChild<QPlainTextEdit *>("Memo2"))
        QCOMPARE(answers->toPlainText(), QStringLiteral("回复Y：1条"));
}

QTEST_MAIN(TestRecordPanels)
#include "tst_recordpanels.moc"
