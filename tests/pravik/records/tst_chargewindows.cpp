// The charge-on-behalf records panel, its rules window, and the number-area
// windows, driven as a user would: statistics, search, reply, delete, fetch
// from the gateway peer, lookup and segment generation.
#include "data/appglobals.h"
#include "receive/chargeonbehalf.h"
#include "records/chargerecordspanel.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "widgets/checktreeview.h"
#include "widgets/mainform.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "pravik/contacts/numberareawindows.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "send/sendstate.h"
#include "widgets/modalwindows.h"
#include "sending/composewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidgetItem>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// A charge record and its recipient row.
void addCharge(const QString &phone, const QString &text, const QString &time, double price, const QString &sheng,
               const QString &shi, bool read = false)
{
    // Both inserts run through one QSqlQuery on the data module's connection. The child row takes
    // its smsId from lastInsertId of the first insert, so the two execs must stay in this order.
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare("insert into tSMSLists(MobilePhone, SMSContent, Sendtime, SMSType, Price, Type, sheng, shi, [read]) "
              "values(?,?,?,3,?,0,?,?,?)");
    q.addBindValue(phone);
    q.addBindValue(text);
    q.addBindValue(time);
    q.addBindValue(price);
    // A null QString for province or city binds a typed SQL NULL rather than an empty string. This
    // lets the fixture hold a record with no area, which rowsOf renders as an empty cell, as in
    // the "|1|1" statistics row.
    q.addBindValue(sheng.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(sheng));
    q.addBindValue(shi.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(shi));
    q.addBindValue(read ? 1 : 0);
    // If the insert fails, QVERIFY records the failure and returns from this helper, so the child
    // row is not attempted.
    QVERIFY(q.exec());
    const QVariant id = q.lastInsertId();
    q.prepare("insert into tSMSListsChild(smsId, phone) values(?,?)");
    q.addBindValue(id);
    q.addBindValue(phone);
    QVERIFY(q.exec());
}

// Flattens a query model into one string per row, with the cells in column order joined by '|', so
// a whole result can be checked with one QCOMPARE. For example, the three 福建 records priced 2, 2
// and 5 become "福建|3|9".
QStringList rowsOf(const QSqlQueryModel *m)
{
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->record(r).value(c).toString();
        rows << cells.join('|');
    }
    return rows;
}

// Lists what a reply staged in tempMobileAll as "phone:iType", ordered by phone so the comparison
// does not depend on insert order.
QStringList staged()
{
    QStringList list;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select phone, iType from tempMobileAll order by phone");
    while (q.next())
        list << q.value(0).toString() + ":" + q.value(1).toString();
    return list;
}

// Each row holds a seven-digit prefix, a province, a city and a name. The tests write it
// GBK-encoded as tel_.txt. Two prefixes fall in 厦门 and one in 福州, which the tree and lookup tests
// count on.
const QString AreaFixture = QStringLiteral("tel,sheng,shi,name\r\n"
                                           "1390591,福建,福州,移动全球通\r\n"
                                           "1300592,福建,厦门,联通如意通\r\n"
                                           "1390592,福建,厦门,移动神州行\r\n");

// The gateway peer started and used, in socket mode.
bool StartPeer(GatewayPeer &peer)
{
    // Returns false before touching any global when the peer cannot start, so the caller's QVERIFY
    // stops the test before any request is made.
    if (!peer.start(0))
        return false;
    UseGatewayPeer(peer);
    HttpMode = false;
    return true;
}

} // namespace

// The counts across these tests rest on the four records seeded in init: three in 福建 (two in 福州 at
// price 2, one in 厦门 at 5) and one with no area at price 1. The newest of them, "B", comes first
// in the list.
class TestChargeWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        MsgBox::clearRecorded();
        // Reset on every test because remove sets it to 1; 0 is the administrator case the other
        // tests expect.
        IsOperator = 0;
        // Cleared before and after each test, so a dialog answer scripted in one test never
        // answers a dialog in another.
        ModalStandIn::clear();
        addCharge("13905911111", "A1", "2026-01-05 10:00:00", 2, "福建", "福州");
        addCharge("13905911111", "A2", "2026-01-06 10:00:00", 2, "福建", "福州");
        // The apostrophe here is what the search test looks for as a literal value.
        addCharge("13005922222", "A'3", "2026-02-01 10:00:00", 5, "福建", "厦门");
        // A record with no province or city; addCharge binds both as NULL.
        addCharge("1999", "B", "2026-02-02 10:00:00", 1, QString(), QString());
    }
    void cleanup()
    {
        ModalStandIn::clear();
        folder.reset();
    }

    // "统计" by one field, by two, with a period, the same field twice refused.
    void statistics_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("by province") << "省" << "" << "" << ""
                                     << QStringList{"|1|1", "福建|3|9"};
        QTest::newRow("province and city") << "省" << "市" << "" << ""
                                           << QStringList{"||1|1", "福建|厦门|1|5", "福建|福州|2|4"};
        // The period keeps A2 (福州, 2) and A'3 (厦门, 5) and drops A1 (1-5) and B (2-2). The records
        // on both end dates are counted, so the end date includes that whole day.
        QTest::newRow("in a period") << "市" << "" << "2026-1-6" << "2026-2-1"
                                     << QStringList{"厦门|1|5", "福州|1|2"};
        // An empty row list marks a refused case: exactly one message box, and the detail grid
        // stays shown.
        QTest::newRow("same field twice") << "省" << "省" << "" << "" << QStringList{};
        QTest::newRow("end before start") << "省" << "" << "2026-2-1" << "2026-1-1" << QStringList{};
    }
    void statistics()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, rows);
        TsendFee_ panel;
        panel.show();
        // The count label starts at the four seeded records. The statistics button is enabled only
        // while the checkbox is on.
        QCOMPARE(panel.lrecord->text(), QStringLiteral("4"));
        QVERIFY(!panel.btnStatistics->isEnabled());
        panel.cbStatistics->setChecked(true);
        QVERIFY(panel.btnStatistics->isEnabled());
        panel.cbGroup1->setCurrentText(first);
        panel.cbGroup2->setCurrentText(second);
        panel.starttime->setText(from);
        panel.enddate->setText(to);
        panel.btnStatistics->click();
        if (rows.isEmpty()) {
            QCOMPARE(MsgBox::recorded().size(), 1);
            QVERIFY(panel.DBGrid1->isVisible());
            return;
        }
        QVERIFY(panel.DBGrid2->isVisible());
        QVERIFY(!panel.DBGrid1->isVisible());
        QVERIFY(!panel.btnReply->isEnabled());
        QCOMPARE(rowsOf(panel.ADOQuery2), rows);
        // After statistics the label counts the grouped rows, not the records.
        QCOMPARE(panel.lrecord->text(), QString::number(rows.size()));
        // Query returns to the detail grid and re-enables reply, which stays disabled while
        // statistics are shown.
        panel.btnQuery->click();
        QVERIFY(panel.DBGrid1->isVisible());
        QVERIFY(panel.btnReply->isEnabled());
    }

    // The search text is a value: an apostrophe finds itself, "%" only itself.
    void search()
    {
        TsendFee_ panel;
        panel.cbSearchField->setCurrentText("短信内容");
        // Each text is bound as a value. "'" finds only A'3, "A" finds A1, A2 and A'3, and "%"
        // finds nothing because it is not taken as a wildcard.
        for (const auto &[text, count] : {std::pair{QString("'"), 1}, {QString("A"), 3}, {QString("%"), 0}}) {
            panel.edSearch->setText(text);
            panel.btnQuery->click();
            QCOMPARE(panel.ADOQuery1->rowCount(), count);
        }
        // "福" finds the three 福建 records, so the province search matches part of the stored value.
        panel.cbSearchField->setCurrentText("省");
        panel.edSearch->setText("福");
        panel.btnQuery->click();
        QCOMPARE(panel.lrecord->text(), QStringLiteral("3"));
    }

    // "回复": three rows of one number stage it once; nothing selected says so.
    void reply()
    {
        // A fifth record with a leading 0 and an empty area. staged gives it iType 1 and the other
        // numbers 0.
        addCharge("013905911111", "C", "2026-03-01 10:00:00", 0, "", "");
        int opened = 0;
        ModalStandIn::answer<TSendSMSForm>([&opened](TSendSMSForm &) {
            ++opened;
            return int(QDialog::Rejected);
        });
        TsendFee_ panel;
        panel.btnReply->click();
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("请选择要发送的号码"));
        QCOMPARE(opened, 0);
        // SelectAll followed by InvertSelection must leave nothing selected over the whole list.
        panel.SelectAll();
        panel.InvertSelection();
        QVERIFY(panel.DBGrid1->selectionModel()->selectedRows().isEmpty());
        panel.btnSelectAll->click();
        panel.btnReply->click();
        QCOMPARE(opened, 1);
        // Five records give four entries: the two 13905911111 records are staged once.
        QCOMPARE(staged(), (QStringList{"013905911111:1", "13005922222:0", "13905911111:0", "1999:0"}));
    }

    // "删除": operators refused; the administrator deletes after the
    // question; the node caption counts the rows that remain.
    void remove()
    {
        // The main window must exist for Form1->ChargeNode, whose caption the delete updates.
        auto form = quietMainWindow();
        QVERIFY(Form1 && Form1->ChargeNode);
        TsendFee_ panel;
        // The operator check comes first: with nothing selected, an operator still gets the
        // administrator message rather than the selection one.
        IsOperator = 1;
        panel.btnDelete->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("只有系统管理员才能进行此操作！"));
        IsOperator = 0;
        panel.btnDelete->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("请选择要删除的记录!"));
        // The question must count 2, so the grid's selection mode has to keep the first row
        // selected when the second is chosen.
        panel.DBGrid1->selectRow(0);
        panel.DBGrid1->selectRow(1);
        // Cancel leaves all four records; only the scripted OK that follows deletes the two.
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        panel.btnDelete->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("已选中2条,确定是否删除?"));
        QCOMPARE(panel.ADOQuery1->rowCount(), 4);
        MsgBox::scriptAnswers({MsgBox::IdOk});
        panel.btnDelete->click();
        QCOMPARE(panel.ADOQuery1->rowCount(), 2);
        QCOMPARE(panel.lrecord->text(), QStringLiteral("2"));
        QCOMPARE(Form1->ChargeNode->text(0), QStringLiteral("代扣费记录(2)"));
    }

    // 600 more records than the grid reads at once: "反选" without a scroll
    // first takes every record but the one clicked, and "删除" deletes them.
    void invertLongList()
    {
        // A recursive CTE adds 600 records with ids 10001 to 10600. Each number is 139 followed by
        // the index padded to eight digits (1 becomes 13900000001). They carry an older date, so
        // they sort after the four seeded records, and are marked read. The second statement gives
        // each one its child row.
        QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                         "insert into tSMSLists(SMSId, MobilePhone, SMSContent, Sendtime, SMSType, Price, Type, [read]) "
                         "select 10000+i, '139'||substr('0000000'||i,-8), 'L'||i, '2025-12-01 10:00:00', 3, 1, 0, 1 "
                         "from n",
                         "insert into tSMSListsChild(smsId, phone) select SMSId, MobilePhone from tSMSLists "
                         "where SMSId>10000"}));
        auto form = quietMainWindow();
        TsendFee_ panel;
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, WaitLimitMs));
        // 4 seeded plus 600.
        QCOMPARE(panel.lrecord->text(), QStringLiteral("604"));
        // Row 0 is the newest record, B; column 3 only sets where the click lands.
        const QModelIndex newest = panel.ADOQuery1->index(0, 3);
        QTest::mouseClick(panel.DBGrid1->viewport(), Qt::LeftButton, {}, panel.DBGrid1->visualRect(newest).center());
        // Inverting straight after the click, with no scroll, must also cover rows the lazily
        // fetching model has not read yet: 604 minus the clicked one is 603.
        QTest::mouseClick(panel.btnInvert, Qt::LeftButton);
        const QModelIndexList chosen = panel.DBGrid1->selectionModel()->selectedRows();
        QCOMPARE(chosen.size(), 603);
        QVERIFY(std::none_of(chosen.begin(), chosen.end(), [](const QModelIndex &i) { return i.row() == 0; }));
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(panel.btnDelete, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("已选中603条,确定是否删除?"));
        // The only record left is the clicked one.
        QCOMPARE(panel.ADOQuery1->rowCount(), 1);
        QCOMPARE(panel.ADOQuery1->record(0).value("SMSContent").toString(), QStringLiteral("B"));
        QCOMPARE(Form1->ChargeNode->text(0), QStringLiteral("代扣费记录(1)"));
    }

    // A click marks the row read; the list keeps the newest first.
    void markRead()
    {
        TsendFee_ panel;
        // B (2026-02-02) is the newest, so it is row 0. Column 2 shows unread records in red and
        // read ones in black.
        QCOMPARE(panel.ADOQuery1->record(0).value("SMSContent").toString(), QStringLiteral("B"));
        QCOMPARE(panel.ADOQuery1->data(panel.ADOQuery1->index(0, 2), Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::red));
        // MarkRead must both store read = 1 and refresh the model's colour for that row, as the
        // next two checks show.
        panel.MarkRead(0);
        QCOMPARE(panel.ADOQuery1->record(0).value("read").toInt(), 1);
        QCOMPARE(panel.ADOQuery1->data(panel.ADOQuery1->index(0, 2), Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::black));
    }

    // "接收信息" and "设置" against the gateway peer.
    void fetchFromGateway()
    {
        GatewayPeer peer;
        QVERIFY(StartPeer(peer));
        SystemBusy = false;
        // Reset before and after, so no hook set by another test runs during the receive.
        ChargeHooks() = TChargeHooks();
        folder->write("tel_.txt", ToGbk(AreaFixture));
        // After 获取参数, the stored row past its first column reads 移动|10661|KF|单条|3|, which is what
        // this single rule becomes.
        peer.setFeeRules({"KF|||1|||3||||||10661|||1"});
        TFeesetform rules;
        QCOMPARE(rules.ADOQuery1->rowCount(), 0);
        rules.btnGetParams->click();
        QCOMPARE(rowsOf(rules.ADOQuery1).value(0).section('|', 1), QStringLiteral("移动|10661|KF|单条|3|"));

        // The charge is the newest of five, so it is row 0. The receive strips the leading 86,
        // prices the record at 3 like the KF rule, and sets 厦门 from the 1300592 prefix in the area
        // file. KeyID and linkid are stored as given.
        peer.queueCharge({"8613005920000", "KF1", "2026-3-4 5:06:07", "L1", "K1"});
        TsendFee_ panel;
        panel.btnReceive->click();
        QCOMPARE(panel.ADOQuery1->rowCount(), 5);
        const QSqlRecord top = panel.ADOQuery1->record(0);
        QCOMPARE(top.value("MobilePhone").toString(), QStringLiteral("13005920000"));
        QCOMPARE(top.value("price").toDouble(), 3.0);
        QCOMPARE(top.value("shi").toString(), QStringLiteral("厦门"));
        QCOMPARE(top.value("KeyID").toString(), QStringLiteral("K1"));
        QCOMPARE(top.value("linkid").toString(), QStringLiteral("L1"));
        ChargeHooks() = TChargeHooks();
    }

    // "获取参数": the gateway's rules replace the old ones and the window says
    // so, also when the gateway holds none; a refused request, or one without
    // an answer, keeps the old ones and says why.
    void fetchRules_data()
    {
        QTest::addColumn<QStringList>("rules");   // the gateway's rows
        QTest::addColumn<QString>("reply");       // the gateway's answer to GETSPTYPE instead of its rules
        QTest::addColumn<QStringList>("commands"); // feeset afterwards
        QTest::addColumn<QStringList>("messages");
        const QString refused = QStringLiteral("网关拒绝了获取参数的请求，原参数未改变");
        QTest::newRow("two rules") << QStringList{"KF|||1|||3||||||10661|||1", "BY|||2|||10||||||10662|||2"}
                                   << QString() << QStringList{"KF", "BY"} << QStringList{"获取成功"};
        QTest::newRow("no rules") << QStringList{} << QString() << QStringList{} << QStringList{"获取成功"};
        QTest::newRow("refused") << QStringList{"KF|||1|||3||||||10661|||1"} << "#GETSPTYPE#ERR#<EOF>"
                                 << QStringList{"OLD"} << QStringList{refused};
        QTest::newRow("bare error") << QStringList{"KF|||1|||3||||||10661|||1"} << "#ERR#<EOF>" << QStringList{"OLD"}
                                    << QStringList{refused};
        QTest::newRow("closed without an answer")
            << QStringList{"KF|||1|||3||||||10661|||1"} << "close" << QStringList{"OLD"}
            << QStringList{"没有收到网关的应答，原参数未改变"};
        // Rules past the most a reply may hold: the answer came, but not whole.
        QString overLong = "#GETSPTYPE#SUC#";
        // Whole rules are appended until the text passes MaxReplyBytes. One more rule and the end
        // marker then follow, so the reply runs past the limit.
        while (overLong.size() <= MaxReplyBytes)
            overLong += "KF|||1|||3||||||10661|||1@#@";
        QTest::newRow("answer too long") << QStringList{"KF|||1|||3||||||10661|||1"} << overLong + "KF|||1|||3||||||10661|||1<EOF>"
                                         << QStringList{"OLD"}
                                         << QStringList{"网关的应答过长，没有完整收到，原参数未改变"};
    }
    void fetchRules()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, reply);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, messages);
        GatewayPeer peer;
        QVERIFY(StartPeer(peer));
        QVERIFY(execAll({"insert into feeset(Command,Type,price,ReplyNum,NetType) values('OLD',0,1,'1','')"}));
        peer.setFeeRules(rules);
        // "close" makes the peer drop GETSPTYPE without answering; any other non-empty text
        // replaces the peer's rule reply.
        if (reply == "close")
            peer.setFault("GETSPTYPE", GatewayPeer::Fault::Close);
        else if (!reply.isEmpty())
            peer.setReply("GETSPTYPE", reply);
        TFeesetform window;
        window.show();
        QCOMPARE(window.ADOQuery1->rowCount(), 1);
        // Drained first, so only messages caused by the click are compared.
        folder->takeMessages();
        QTest::mouseClick(window.btnGetParams, Qt::LeftButton);
        QCOMPARE(folder->takeMessages(), messages);
        QStringList stored;
        for (int r = 0; r < window.ADOQuery1->rowCount(); ++r)
            stored << window.ADOQuery1->record(r).value(3).toString();
        QCOMPARE(stored, commands);
    }

    // "手机号所属地查询" with and without the area file.
    void areaLookup()
    {
        TFormQueryArea window;
        window.Edit1->setText("13905921234");
        window.Button1->click();
        // Without tel_.txt the lookup reports the missing file and leaves Edit2 empty.
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("号码归属地数据文件tel_.txt不存在"));
        QCOMPARE(window.Edit2->text(), QString());
        folder->write("tel_.txt", ToGbk(AreaFixture));
        window.Button1->click();
        // With the file present, prefix 1390592 gives "福建,厦门".
        QCOMPARE(window.Edit2->text(), QStringLiteral("福建,厦门"));
        window.Edit1->setText("139059");
        window.Button1->click();
        // Six digits are refused because the lookup needs the first seven.
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("请输入手机号前7位"));
    }

    // "生成号段": range mode with an exclusion; prefix mode over the tree of
    // the area file, filtered by network, with a pattern from "条件设置".
    void segments()
    {
        TOKBottomDlg dialog;
        dialog.edStart->setText("13900000000");
        dialog.edLength->setText("100");
        dialog.ExcludeChecks[0]->setChecked(true);
        dialog.btnOk->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("号段文件生成成功"));
        QCOMPARE(dialog.SegmentsGenerated, 1);
        // A hundred numbers from 13900000000 with the first exclusion checked leave 91 lines, so
        // that exclusion drops 9.
        QCOMPARE(folder->read("telSeg.txt").count("\r\n"), 91);

        folder->write("tel_.txt", ToGbk(AreaFixture));
        TOKBottomDlg byArea;
        byArea.rbMobile->setChecked(true);
        // The tree holds one province with its two cities.
        QCOMPARE(byArea.TreeView1->topLevelItemCount(), 1);
        QTreeWidgetItem *fujian = byArea.TreeView1->topLevelItem(0);
        QCOMPARE(fujian->childCount(), 2);
        byArea.TreeView1->SetChecked(fujian->child(1), true); // 厦门
        QCOMPARE(byArea.ListBox1->count(), 1);
        // Checking 厦门 lists only 1390592****; the city's other prefix, 1300592, is not listed
        // while rbMobile is checked.
        QCOMPARE(byArea.ListBox1->item(0)->text(), QStringLiteral("1390592****"));
        byArea.btnOk->click();
        // Listing a prefix does not choose it: OK refuses until an item is selected.
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("生成号段不能为空,请选择"));
        byArea.ListBox1->item(0)->setSelected(true);
        ModalStandIn::answer<Tfenduantiaojianform>([](Tfenduantiaojianform &rules) {
            QTest::mouseClick(rules.PatternChecks[0], Qt::LeftButton); // AABB
            QTest::mouseClick(rules.btnOk, Qt::LeftButton);
            return rules.result();
        });
        byArea.btnAdvanced->click();
        byArea.btnOk->click();
        // Ten numbers of 1390592 pass the chosen pattern, 13905920011 among them. dc.txt starts
        // with the province and its cities from the tree.
        QCOMPARE(folder->read("telSeg.txt").count("\r\n"), 10);
        QVERIFY(folder->read("telSeg.txt").contains("13905920011\r\n"));
        QVERIFY(folder->read("dc.txt").startsWith(ToGbk("福建\r\n\t福州")));
        byArea.TreeView1->SetChecked(fujian->child(1), false);
        // Unchecking the city removes its prefix from the list again.
        QCOMPARE(byArea.ListBox1->count(), 0);
    }
};

QTEST_MAIN(TestChargeWindows)
#include "tst_chargewindows.moc"
