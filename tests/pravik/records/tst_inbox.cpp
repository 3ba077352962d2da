// The inbox: listing by period, same-number count and read state, marking
// read, deleting (right 13, recipient rows kept), reply and forward.
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include "data/appglobals.h"
#include "records/draftspanel.h"
#include "records/inboxpanel.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "readback.h"
#include "records/querybuilder.h"
#include "senderwatch.h"
#include "widgets/modalwindows.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidgetItem>
#include <QTest>

#include <memory>

namespace {

// smsid|number|time|read; smsid 7 is a sent message and never listed.
const QStringList Messages = {
    "1|13900000001|2026-01-01 08:00:00|0", "2|13900000001|2026-01-02 09:00:00|1",
    "3|13900000002|2026-01-02 23:30:00|0", "4|13900000003|2026-01-03 10:00:00|0",
    "5|13900000003|2026-01-03 11:00:00|1", "6|13900000003|2026-01-04 00:00:00|0",
};

// Turns each Messages entry into a received row with SMSType 2, content "text <id>" and a matching
// recipient row. It then adds sent message 7 and three contacts. Two named contacts share
// 13900000001, and the one on 13900000002 has an empty name, which contactSummary relies on.
void fill()
{
    QStringList sql;
    for (const QString &m : Messages) {
        const QStringList f = m.split('|');
        // The multi-argument arg fills %1 in both places, so message 3 gets the content "text 3".
        sql << QString("insert into tSMSLists (SMSId, SMSType, MobilePhone, SMSContent, Sendtime, Read) values "
                       "(%1, 2, '%2', 'text %1', '%3', %4)")
                   .arg(f[0], f[1], f[2], f[3])
            << QString("insert into tSMSListsChild (smsId, phone) values (%1, '%2')").arg(f[0], f[1]);
    }
    sql << "insert into tSMSLists (SMSId, SMSType, MobilePhone, Sendtime) values (7, 1, '13900000002', "
           "'2026-01-02 10:00:00')"
        << "insert into tSMSListsChild (smsId, phone) values (7, '13900000002')"
        << "insert into TableContacts (ContactID, ContactName, CoName, ContactMobil1) values "
           "(1,'张三','甲公司','13900000001'),(2,'李四','乙','13900000001'),(3,'','丙','13900000002')";
    // QVERIFY here returns only from fill, but the case is already marked failed.
    QVERIFY(execAll(sql));
}

// The smsid of every row the model has fetched so far, as strings, in list order. Rows not yet
// fetched are left out.
QStringList listed(const Treceivedfom &inbox)
{
    QStringList ids;
    for (int r = 0; r < inbox.ADOQuery1->rowCount(); ++r)
        ids << inbox.ADOQuery1->record(r).value("smsid").toString();
    return ids;
}

// Searches the fetched rows for an smsid in order and returns -1 when it is absent. In selectIds
// that gives an invalid index, which selects nothing.
int rowOf(const Treceivedfom &inbox, int smsId)
{
    for (int r = 0; r < inbox.ADOQuery1->rowCount(); ++r)
        if (inbox.ADOQuery1->record(r).value("smsid").toInt() == smsId)
            return r;
    return -1;
}

void selectIds(Treceivedfom &inbox, const QList<int> &ids)
{
    inbox.DBGrid1->clearSelection();
    for (int id : ids)
        inbox.DBGrid1->selectionModel()->select(inbox.ADOQuery1->index(rowOf(inbox, id), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// 600 messages more (smsid 101..700, "m1".."m600", older than the fixture's),
// more than the grid reads at first; read as the expression of i says.
bool addMessages(const QString &read)
{
    // A recursive CTE yields i from 1 to 600. That gives smsid 101 to 700, the content "m1" to
    // "m600" and one fixed 2020 time, so all of them sort after the six earlier messages. read is
    // an SQL expression of i: "1" makes all read, "i%2" makes the odd ones read. The second insert
    // gives each added message a recipient row with its own number.
    return execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                    "insert into tSMSLists (SMSId, SMSType, MobilePhone, SMSContent, Sendtime, Read) "
                    "select 100+i, 2, '13800000000', 'm'||i, '2020-01-01 08:00:00', " + read + " from n",
                    "insert into tSMSListsChild (smsId, phone) select SMSId, MobilePhone from tSMSLists "
                    "where SMSId>100"});
}

// Runs the query on the program's connection and returns the first column of the first row. It
// returns -1 when the query fails or yields no row.
int count(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// The folder is recreated in init and dropped in cleanup, so each case starts from the six
// received messages.
class TestInbox : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    // Every case gets a new folder, the administrator flag, no recorded boxes and freshly inserted
    // messages, with fill running after the folder is made.
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        IsOperator = 0;
        MsgBox::clearRecorded();
        fill();
    }
    // Scripted modal answers are cleared before the folder goes.
    void cleanup()
    {
        ModalStandIn::clear();
        folder.reset();
    }

    // Message 1 is on the 1st, 2 at 09:00 on the 2nd, 3 at 23:30 on the 2nd, 4 and 5 on the 3rd,
    // and 6 at 00:00 on the 4th. "both" from the 2nd to the 3rd lists 5,4,3,2: the end day runs to
    // its last second, so 6 at midnight of the 4th falls out.
    void listing_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("same");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<QString>("ids");     // listed, in order
        QTest::addColumn<QString>("message"); // shown instead of querying

        QTest::newRow("everything, newest first") << "" << "" << 0 << false << "6,5,4,3,2,1" << "";
        QTest::newRow("start only") << "2026-01-02" << "" << 0 << false << "6,5,4,3,2" << "";
        QTest::newRow("end only takes the whole day") << "" << "2026-01-02" << 0 << false << "3,2,1" << "";
        QTest::newRow("both") << "2026-01-02" << "2026-01-03" << 0 << false << "5,4,3,2" << "";
        // With exact times, 10:00 on the 2nd to 10:30 on the 3rd keeps 3 at 23:30 and 4 at 10:00.
        // It drops 2 at 09:00 and 5 at 11:00.
        QTest::newRow("exact times")
            << "2026-01-02 10:00:00" << "2026-01-03 10:30:00" << 0 << true << "4,3" << "";
        // same = 2 keeps numbers received exactly twice. 13900000001 has messages 1 and 2;
        // 13900000003 has three messages and 13900000002 has one, so both of those fall out.
        QTest::newRow("twice: three times is out") << "" << "" << 2 << false << "2,1" << "";
        // Up to the 3rd, 13900000003 has only messages 4 and 5, so it counts twice and joins the
        // list.
        QTest::newRow("twice within the period") << "" << "2026-01-03" << 2 << false << "5,4,2,1" << "";
        // An invalid range leaves the full list and shows the warning, and Query then returns
        // false.
        QTest::newRow("end before start")
            << "2026-01-03" << "2026-01-02" << 0 << false << "6,5,4,3,2,1" << "前面时间应小于后面时间！";
        // Text that is not a date is refused with its own message, and the list stays full.
        QTest::newRow("not a date") << "x'--" << "" << 0 << false << "6,5,4,3,2,1" << "日期无效，请重新输入!";
    }
    // Query returns true exactly when no message was expected, that is when the query ran.
    void listing()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, same);
        QFETCH(bool, exact);
        QFETCH(QString, ids);
        QFETCH(QString, message);
        Treceivedfom inbox;
        // A new inbox sets RecordListKind to "receive" and starts with SamePhoneCount 0.
        QCOMPARE(RecordListKind, QString("receive"));
        QCOMPARE(inbox.SamePhoneCount, 0);
        inbox.starttime->setText(from);
        inbox.enddate->setText(to);
        inbox.SamePhoneCount = same;
        inbox.ExactTime->setChecked(exact);
        QCOMPARE(inbox.Query(), message.isEmpty());
        QCOMPARE(listed(inbox).join(','), ids);
        // The record label counts the listed rows, for example 6 for the full list.
        QCOMPARE(inbox.lrecord->text(), QString::number(ids.split(',').size()));
        QCOMPARE(folder->takeMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // "精确时间查询" switches both date fields between a date and a date with a
    // time: on, a date alone takes the first or last second of its day; off,
    // the times are cut; text that is not a date is left for the query.
    void exactTimeSwitchesFields()
    {
        Treceivedfom inbox;
        QCOMPARE(inbox.starttime->placeholderText(), QString("yyyy-mm-dd"));
        inbox.starttime->setText("2026-01-02");
        inbox.enddate->setText("2026-01-03");
        // With the switch on, a date alone becomes the first second of its day for the start and
        // the last second for the end.
        inbox.ExactTime->trigger();
        QVERIFY(inbox.ExactTime->isChecked());
        QCOMPARE(inbox.starttime->text(), QString("2026-01-02 00:00:00"));
        QCOMPARE(inbox.enddate->text(), QString("2026-01-03 23:59:59"));
        QCOMPARE(inbox.enddate->placeholderText(), QString("yyyy-mm-dd hh:mm:ss"));
        // From 10:00 on the 2nd to the end of the 3rd, messages 3, 4 and 5 qualify; message 2 at
        // 09:00 drops out.
        inbox.starttime->setText("2026-01-02 10:00:00");
        QVERIFY(inbox.Query());
        QCOMPARE(listed(inbox).join(','), QString("5,4,3"));
        // Switching off cuts the start back to its date and leaves the end's non-date text as it
        // was.
        inbox.enddate->setText("x");
        inbox.ExactTime->trigger();
        QCOMPARE(inbox.starttime->text(), QString("2026-01-02"));
        QCOMPARE(inbox.enddate->text(), QString("x"));
    }

    // The greatest name and company of the named contacts holding the number;
    // an unnamed contact gives nothing.
    void contactSummary()
    {
        // The number of message 1 belongs to two named contacts. The greatest name and the
        // greatest company are taken separately, so the expected pair comes from two different
        // contacts.
        Treceivedfom inbox;
        const QSqlRecord first = inbox.ADOQuery1->record(rowOf(inbox, 1));
        QCOMPARE(first.value("contactName").toString(), QString("李四"));
        QCOMPARE(first.value("coname").toString(), QString("甲公司"));
        // The only contact on 13900000002 has an empty name, so the name column is null rather
        // than empty.
        QVERIFY(inbox.ADOQuery1->record(rowOf(inbox, 3)).value("contactName").isNull());
    }

    // A click marks an unread row read once and recounts the node; a read row is left alone.
    void markRead()
    {
        auto form = quietMainWindow();
        form->ShowReceivedRecords();
        auto *inbox = form->ShownPanel<Treceivedfom>();
        QVERIFY(inbox);
        // Message 3 is unread. Marking it sets Read to 1, and the node caption drops from 4 unread
        // (1, 3, 4 and 6) to 3.
        inbox->MarkRead(rowOf(*inbox, 3));
        QCOMPARE(count("select Read from tSMSLists where SMSId=3"), 1);
        QCOMPARE(form->ReceivedNode->text(0), QString("已接收记录(3)"));
        // The model row is refreshed too: read is 1, and column 0 shows it checked.
        QCOMPARE(inbox->ADOQuery1->record(rowOf(*inbox, 3)).value("read").toInt(), 1);
        QCOMPARE(inbox->ADOQuery1->data(inbox->ADOQuery1->index(rowOf(*inbox, 3), 0), Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        // Unread message 4 is drawn red in column 2.
        QCOMPARE(inbox->ADOQuery1->data(inbox->ADOQuery1->index(rowOf(*inbox, 4), 2), Qt::ForegroundRole)
                     .value<QColor>(),
                 QColor(Qt::red));
        // Message 2 was already read, so the read rows stay at 3: 2, 5 and now 3.
        inbox->MarkRead(rowOf(*inbox, 2));
        QCOMPARE(count("select count(*) from tSMSLists where Read=1"), 3);
    }

    // Messages that come in while the user looks at a period: the list read
    // again keeps the period (and its count), with the new message in it.
    void arrivalKeepsTheQuery()
    {
        auto form = quietMainWindow();
        form->ShowReceivedRecords();
        auto *inbox = form->ShownPanel<Treceivedfom>();
        QVERIFY(inbox);
        // From the 3rd on, the list shows 6, 5 and 4.
        inbox->starttime->setText("2026-01-03");
        QTest::mouseClick(inbox->QueryButton, Qt::LeftButton);
        QCOMPARE(listed(*inbox).join(','), QString("6,5,4"));
        // Message 8 falls inside the period and 9 before it; both are unread.
        QVERIFY(execAll({"insert into tSMSLists (SMSId, SMSType, MobilePhone, SMSContent, Sendtime, Read) values "
                         "(8, 2, '13900000009', 'new', '2026-01-05 08:00:00', 0), "
                         "(9, 2, '13900000009', 'old', '2025-12-31 08:00:00', 0)",
                         "insert into tSMSListsChild (smsId, phone) values (8, '13900000009'), (9, '13900000009')"}));
        form->ShowReceivedRecords(); // what a receive that stored messages does
        // Only 8 joins, ahead of 6, and the label counts 4. The node counts 6 unread: the earlier
        // 4 plus 8 and 9.
        QCOMPARE(listed(*inbox).join(','), QString("8,6,5,4"));
        QCOMPARE(inbox->lrecord->text(), QString("4"));
        QCOMPARE(form->ReceivedNode->text(0), QString("已接收记录(6)"));
        QCOMPARE(folder->takeMessages(), QStringList());
    }

    // Ctrl-clicks that mark rows read keep every row chosen, so that Ctrl+C
    // and "删除" act on all of them; the text column is the widest and shows
    // the whole message as its tip.
    void chosenRowsSurviveMarkingRead()
    {
        // A 300-character text in message 4 needs more width than the window can give its column.
        QVERIFY(execAll({"update tSMSLists set SMSContent='" + QString(300, QChar(0x4F60)) + "' where SMSId=4"}));
        auto form = quietMainWindow();
        form->resize(1024, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
        form->ShowReceivedRecords();
        auto *inbox = form->ShownPanel<Treceivedfom>();
        QVERIFY(inbox);
        QTableView *grid = inbox->DBGrid1;
        // Clicks the centre of column 4 in the given message's row, with the given modifiers.
        const auto click = [&](int smsId, Qt::KeyboardModifiers modifiers) {
            const QRect cell = grid->visualRect(inbox->ADOQuery1->index(rowOf(*inbox, smsId), 4));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
        };
        click(2, {});                    // read
        click(4, Qt::ControlModifier);   // unread: marked read, the list read again
        click(6, Qt::ControlModifier);   // unread
        click(5, Qt::ControlModifier);   // read
        // Both unread messages were marked read by the clicks.
        QCOMPARE(count("select count(*) from tSMSLists where SMSId in (4,6) and Read=1"), 2);
        QStringList chosen;
        // All four ids stay selected, even though marking message 4 read reread the list.
        for (const QModelIndex &i : grid->selectionModel()->selectedRows())
            chosen << inbox->ADOQuery1->record(i.row()).value("smsid").toString();
        chosen.sort();
        QCOMPARE(chosen, (QStringList{"2", "4", "5", "6"}));
        // The current row follows the last click, message 5.
        QCOMPARE(inbox->ADOQuery1->record(grid->currentIndex().row()).value("smsid").toInt(), 5);

        QApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        // Four lines, one for each selected row, each ending in a newline.
        QCOMPARE(QApplication::clipboard()->text().count('\n'), 4);

        // Cancel is scripted, so only the confirmation is read (it counts 4) and nothing is
        // deleted.
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        folder->takeMessages();
        QTest::mouseClick(inbox->DeleteButton, Qt::LeftButton);
        QCOMPARE(folder->takeMessages(), QStringList{"已选中4条,确定是否删除?"});

        // Column 4's tool tip holds the whole text.
        const QModelIndex text = inbox->ADOQuery1->index(rowOf(*inbox, 4), 4);
        QCOMPARE(text.data(Qt::ToolTipRole).toString(), QString(300, QChar(0x4F60)));
        // Column 4 is wider than every other shown column.
        for (int c = 0; c < inbox->ADOQuery1->columnCount(); ++c)
            if (c != 4 && !grid->isColumnHidden(c))
                QVERIFY2(grid->columnWidth(4) > grid->columnWidth(c), qPrintable(QString::number(c)));
        // Filling the grid's width: the text column takes what the others leave.
        int widths = 0;
        // The widths of the shown columns sum exactly to the viewport width.
        for (int c = 0; c < inbox->ADOQuery1->columnCount(); ++c)
            widths += grid->isColumnHidden(c) ? 0 : grid->columnWidth(c);
        QCOMPARE(widths, grid->viewport()->width());
    }

    void remove_data()
    {
        QTest::addColumn<QString>("authSet"); // empty: the administrator
        QTest::addColumn<QString>("filter");  // the list shown: "none" for an empty one
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("left"); // the messages left

        // Deleting 2, 3 and 5 leaves 1, 4 and 6.
        const QList<int> three{2, 3, 5};
        QTest::newRow("confirmed") << "" << "" << three << int(MsgBox::IdOk)
                                   << QStringList{"已选中3条,确定是否删除?"} << "1,4,6";
        QTest::newRow("cancelled") << "" << "" << three << int(MsgBox::IdCancel)
                                   << QStringList{"已选中3条,确定是否删除?"} << "1,2,3,4,5,6";
        QTest::newRow("nothing selected") << "" << "" << QList<int>() << int(MsgBox::IdOk)
                                          << QStringList{"请选择要删除的记录!"} << "1,2,3,4,5,6";
        // An empty list gives its own message even when nothing is selected.
        QTest::newRow("empty list") << "" << "none" << QList<int>() << int(MsgBox::IdOk)
                                    << QStringList{"没有任何数据,不能进行删除!"} << "1,2,3,4,5,6";
        // Right 13 is the 13th character of AuthSet: '0' in this string and '1' in the next. Every
        // other character is the opposite in the two strings, so only that character can explain
        // the outcome.
        QTest::newRow("operator without right 13")
            << "111111111111011" << "" << three << int(MsgBox::IdOk) << QStringList{"您没有权限"} << "1,2,3,4,5,6";
        QTest::newRow("operator with right 13")
            << "000000000000100" << "" << three << int(MsgBox::IdOk) << QStringList{"已选中3条,确定是否删除?"}
            << "1,4,6";
    }
    void remove()
    {
        QFETCH(QString, authSet);
        QFETCH(QString, filter);
        QFETCH(QList<int>, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(QString, left);
        // A non-empty AuthSet is stored as a parameter row, and the user is made an operator. An
        // empty one leaves the administrator.
        if (!authSet.isEmpty()) {
            AddParamRows({"AuthSet|" + authSet + "|SysSet"});
            IsOperator = 1;
        }
        auto form = quietMainWindow();
        form->ShowReceivedRecords();
        auto *inbox = form->ShownPanel<Treceivedfom>();
        // A start in 2030 empties the shown list while the table keeps its six rows.
        if (filter == "none") {
            inbox->starttime->setText("2030-01-01");
            QVERIFY(inbox->Query());
        }
        selectIds(*inbox, selected);
        MsgBox::scriptAnswers({answer});
        folder->takeMessages();
        inbox->DeleteSelected();
        QCOMPARE(folder->takeMessages(), messages);
        QStringList rest;
        QSqlQuery q(DataModule1->ADOConnection1());
        // The remaining received ids, read straight from the table in ascending order.
        QVERIFY(q.exec("select SMSId from tSMSLists where SMSType=2 order by SMSId"));
        while (q.next())
            rest << q.value(0).toString();
        QCOMPARE(rest.join(','), left);
        // Recipient rows stay; the list and the node show what is left.
        QCOMPARE(count("select count(*) from tSMSListsChild"), 7);
        // List and node are checked only when a delete happened: 6,4,1 newest first, with 3 on the
        // label and 3 in the node caption.
        if (left == "1,4,6") {
            QCOMPARE(listed(*inbox).join(','), QString("6,4,1"));
            QCOMPARE(inbox->lrecord->text(), QString("3"));
            QCOMPARE(form->ReceivedNode->text(0), QString("已接收记录(3)"));
        }
    }

    // Reply stages the sender as the one recipient of a new message; forward stages nobody.
    void replyAndForward_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("staged");
        QTest::newRow("reply") << true << "13900000002";
        QTest::newRow("forward") << false << "";
    }
    void replyAndForward()
    {
        QFETCH(bool, reply);
        QFETCH(QString, staged);
        // A leftover number in tempMobileAll shows that both actions clear the table before
        // staging.
        QVERIFY(execAll({"insert into tempMobileAll (phone) values ('13000000000')"}));
        QList<SenderSeen> opened;
        ModalStandIn::setStrict(true);
        WatchSenders(&opened);
        Treceivedfom inbox;
        // The row of message 3, which came from 13900000002.
        inbox.DBGrid1->setCurrentIndex(inbox.ADOQuery1->index(rowOf(inbox, 3), 2));
        reply ? inbox.Reply() : inbox.Forward();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].window, QString("TSendSMSForm"));
        QCOMPARE(opened[0].draftSmsId, -1);
        QCOMPARE(opened[0].draftPhoneId, -1);
        // A reply lists the sender as one row; a forward lists none.
        QCOMPARE(opened[0].rows.size(), reply ? 1 : 0);
        QCOMPARE(opened[0].text, QString("text 3"));
        QVERIFY(!opened[0].survey);
        QStringList phones;
        QSqlQuery q(DataModule1->ADOConnection1());
        QVERIFY(q.exec("select phone from tempMobileAll"));
        while (q.next())
            phones << q.value(0).toString();
        QCOMPARE(phones.join(','), staged);
    }

    // The number dialog keeps the old count unless confirmed.
    // "高级查询" without its hook: the window's rows (field|operator|value)
    // filter the whole inbox, the same-number count applying among the matches.
    void advancedQuery_data()
    {
        QTest::addColumn<QStringList>("rows"); // empty: the window is left without a query
        QTest::addColumn<int>("same");
        QTest::addColumn<QString>("ids");
        // The contact name condition matches the named contact on 13900000001, so messages 1 and
        // 2.
        QTest::newRow("number") << QStringList{"联系电话|等于|13900000003"} << 0 << "6,5,4";
        QTest::newRow("contact name") << QStringList{"姓名|包含|四"} << 0 << "2,1";
        // Less-or-equal to a date includes that whole day, so message 3 at 23:30 on the 2nd is
        // kept.
        QTest::newRow("day") << QStringList{"发送时间|小于或等于|2026-01-02"} << 0 << "3,2,1";
        // From the 2nd on, 13900000001 keeps only message 2 and 13900000002 only message 3, so
        // each matches once. 13900000003 matches three times and falls out.
        QTest::newRow("once among the matches")
            << QStringList{"发送时间|大于或等于|2026-01-02"} << 1 << "3,2";
        // A row starting with "or|" checks RadioButton2 before the row is added.
        QTest::newRow("or") << QStringList{"短信内容|等于|text 1", "or|联系电话|等于|13900000002"} << 0 << "3,1";
        // With no rows, the window closes without Button3Click and the list is unchanged.
        QTest::newRow("cancelled") << QStringList() << 0 << "6,5,4,3,2,1";
    }
    void advancedQuery()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, same);
        QFETCH(QString, ids);
        Treceivedfom inbox;
        inbox.SamePhoneCount = same;
        // Fills the query window row by row. It picks the field, then runs ComboBox1Change so that
        // the operators and the editor follow it, then sets the operator and the value, then adds
        // the row with Button4Click. Button3Click applies the query. The answer is Rejected in
        // every case, so the list the test checks changes only through Button3Click.
        ModalStandIn::answer<Tsendhisselectform>([&](Tsendhisselectform &wRef) -> int {
            auto *w = &wRef;
            // A window not opened for "receive" is rejected without being filled.
            if (w->Kind != QLatin1String("receive"))
                return int(QDialog::Rejected);
            for (QString row : rows) {
                if (row.startsWith("or|")) {
                    w->RadioButton2->setChecked(true);
                    row = row.mid(3);
                }
                const QStringList f = row.split('|');
                w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(f[0]));
                w->ComboBox1Change();
                w->ComboBox2->setCurrentIndex(w->ComboBox2->findText(f[1]));
                // A date field takes a QDate; any other field takes text.
                if (w->CurrentEditor() == Tsendhisselectform::Editor::Date)
                    w->cxDateEdit1->setDate(QDate::fromString(f[2], "yyyy-MM-dd"));
                else
                    w->Edit1->setText(f[2]);
                w->Button4Click();
            }
            if (!rows.isEmpty())
                w->Button3Click();
            return int(QDialog::Rejected);
        });
        inbox.AdvancedButton->click();
        ModalStandIn::clear();
        QCOMPARE(listed(inbox).join(','), ids);
        QCOMPARE(inbox.lrecord->text(), QString::number(ids.split(',').size()));
        QCOMPARE(folder->takeMessages(), QStringList());
    }

    // 600 messages: the grid reads 256 at a time, Ctrl+End goes to the last
    // in one press, and Ctrl+A or a click on the grid's corner button takes
    // all of them, so that "删除" deletes every one.
    void keysReachPastTheReadRows()
    {
        // All 600 added messages are read, so no click or key marks anything along the way.
        QVERIFY(addMessages("1"));
        Treceivedfom inbox;
        inbox.resize(900, 600);
        inbox.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inbox, WaitLimitMs));
        enum Way { CtrlEnd, CtrlA, Corner };
        // Each way reruns the query first, so the grid again holds only its first fetch, as
        // canFetchMore confirms.
        for (const Way way : {CtrlEnd, CtrlA, Corner}) {
            QVERIFY(inbox.Query());
            QVERIFY(inbox.ADOQuery1->canFetchMore());
            inbox.DBGrid1->setFocus();
            inbox.DBGrid1->setCurrentIndex(inbox.ADOQuery1->index(0, 2));
            if (way == CtrlEnd) {
                QTest::keyClick(inbox.DBGrid1, Qt::Key_End, Qt::ControlModifier);
                // Row 605 is the last of the 606 received messages.
                QCOMPARE(inbox.DBGrid1->currentIndex().row(), 605);
                continue;
            }
            if (way == CtrlA) {
                QTest::keyClick(inbox.DBGrid1, Qt::Key_A, Qt::ControlModifier);
            } else {
                // What lies at the grid's top-left corner, where its headers meet.
                const int edge = inbox.DBGrid1->frameWidth() + 2;
                auto *corner = qobject_cast<QAbstractButton *>(inbox.DBGrid1->childAt(edge, edge));
                QVERIFY(corner);
                QTest::mouseClick(corner, Qt::LeftButton);
            }
            // 606 selected rows means the rows not yet fetched were selected as well.
            QCOMPARE(inbox.DBGrid1->selectionModel()->selectedRows().size(), 606);
        }
        MsgBox::scriptAnswers({MsgBox::IdOk});
        folder->takeMessages();
        QTest::mouseClick(inbox.DeleteButton, Qt::LeftButton);
        // The confirmation counts all 606, all of them are deleted, and the label falls to 0.
        QCOMPARE(folder->takeMessages(), QStringList{"已选中606条,确定是否删除?"});
        QCOMPARE(count("select count(*) from tSMSLists where SMSType=2"), 0);
        QCOMPARE(inbox.lrecord->text(), QStringLiteral("0"));
    }

    // "导出" and Ctrl+C write the read flag the grid shows as a check box,
    // past the rows the grid has read too.
    void exportAndCopyShowTheReadFlag()
    {
        // Odd i gives Read 1 and even i gives 0, so both states occur past the first fetch.
        QVERIFY(addMessages("i%2"));
        auto form = quietMainWindow();
        // The maintenance hooks are saved and restored on scope exit, so the replaced save-file
        // dialog doesn't reach later cases.
        const TForm1::MaintenanceHooks kept = TForm1::Maintenance();
        const auto restore = qScopeGuard([&] { TForm1::Maintenance() = kept; });
        // The save dialog returns a base path; the sheet is read back under that name with .xlsx
        // added.
        TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) {
            return folder->path("inbox");
        };
        form->ShowReceivedRecords();
        auto *inbox = form->ShownPanel<Treceivedfom>();
        QVERIFY(inbox);
        QVERIFY(inbox->ADOQuery1->canFetchMore());
        folder->takeMessages();
        QTest::mouseClick(inbox->ExportButton, Qt::LeftButton);
        QCOMPARE(folder->takeMessages(), QStringList{"导出完成!"});

        QList<QStringList> expected{{"已读", "姓名", "联系电话", "短信内容", "公司名称", "发送时间"}};
        QSqlQuery q(DataModule1->ADOConnection1());
        // Newest first, with smsid breaking ties among the 600 that share one time.
        QVERIFY(q.exec("select Read, MobilePhone, SMSContent, Sendtime from tSMSLists where SMSType=2 "
                       "order by Sendtime desc, SMSId desc"));
        while (q.next()) {
            // The greatest name and company of the contacts that hold the number.
            const QString name = q.value(1).toString() == "13900000001" ? "李四" : "";
            const QString company = q.value(1).toString() == "13900000001" ? "甲公司" : "";
            // The read flag is written as one of two words rather than as 0 or 1.
            expected << QStringList{q.value(0).toInt() ? "是" : "否", name, q.value(1).toString(),
                                    q.value(2).toString(), company, q.value(3).toString()};
        }
        // One header row plus 606 messages.
        QCOMPARE(expected.size(), 607);
        QCOMPARE(readSheet(folder->path("inbox.xlsx")), expected);

        // The copy of a read and an unread row.
        selectIds(*inbox, {2, 3});
        QApplication::clipboard()->clear();
        QTest::keyClick(inbox->DBGrid1, Qt::Key_C, Qt::ControlModifier);
        // Rows come in list order, 3 before 2, with tab-separated columns in the export's order, a
        // trailing tab and CRLF.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("否\t\t13900000002\ttext 3\t\t2026-01-02 23:30:00\t\r\n"
                         "是\t李四\t13900000001\ttext 2\t甲公司\t2026-01-02 09:00:00\t\r\n"));
    }

    // After "删除" the list stays where the user had scrolled to, and the row
    // after the deleted ones (before them at the end) becomes the current
    // row, also past the first 256 rows the grid read.
    void removeKeepsThePlace_data()
    {
        QTest::addColumn<int>("first"); // the first row deleted
        QTest::addColumn<int>("rows");  // how many, from there on
        QTest::addColumn<int>("then");  // the current row afterwards (its row before the delete)
        // Deleting row 20 makes the old row 21 current.
        QTest::newRow("first page") << 20 << 1 << 21;
        QTest::newRow("past the first page") << 400 << 3 << 403;
        // Deleting rows 603 to 605 makes row 602, just before them, current.
        QTest::newRow("the last rows") << 603 << 3 << 602;
    }
    void removeKeepsThePlace()
    {
        QFETCH(int, first);
        QFETCH(int, rows);
        QFETCH(int, then);
        QVERIFY(addMessages("1"));
        Treceivedfom inbox;
        inbox.resize(900, 600);
        inbox.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inbox, WaitLimitMs));
        QTableView *grid = inbox.DBGrid1;
        QSqlQueryModel *model = inbox.ADOQuery1;
        // The user scrolls down to the first row and marks the rows with Shift+Down.
        grid->setFocus();
        // A click on row 0 gives the grid a current row to move from.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(0, 2)).center());
        // Uses PageDown while ten or more rows away and Down after that. It stops at the first row
        // to delete or at the last fetched row.
        while (grid->currentIndex().row() < first && grid->currentIndex().row() < model->rowCount() - 1)
            QTest::keyClick(grid, first - grid->currentIndex().row() >= 10 ? Qt::Key_PageDown : Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), first);
        // Shift+Down extends the selection by rows - 1 more rows.
        for (int r = 1; r < rows; ++r)
            QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(grid->selectionModel()->selectedRows().size(), rows);
        // The scroll value, the top row and the smsid of the row that should be current afterwards
        // are all taken before the delete.
        const int scroll = grid->verticalScrollBar()->value();
        const QString top = model->record(grid->rowAt(0)).value("smsid").toString();
        const QString next = model->record(then).value("smsid").toString();

        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(inbox.DeleteButton, Qt::LeftButton);
        QCOMPARE(folder->takeMessages(), QStringList{QString("已选中%1条,确定是否删除?").arg(rows)});
        QCOMPARE(count("select count(*) from tSMSLists where SMSType=2"), 606 - rows);
        // The message expected next must now be the current row.
        QCOMPARE(model->record(grid->currentIndex().row()).value("smsid").toString(), next);
        // At the end of the list, it shows its end.
        QScrollBar *bar = grid->verticalScrollBar();
        // The scroll value stays, unless the shorter list lowered the maximum below it.
        QCOMPARE(bar->value(), qMin(scroll, bar->maximum()));
        if (bar->value() == scroll)
            QCOMPARE(model->record(grid->rowAt(0)).value("smsid").toString(), top);
        // The current row lies inside the viewport.
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
    }

    // The dialog that AskSamePhoneCount opens shows the current count 4 in its Edit1 spin box.
    // Setting 2 and rejecting keeps 4; accepting stores 2. Both passes start from 4 because the
    // rejected one changed nothing.
    void samePhoneCount()
    {
        Treceivedfom inbox;
        inbox.SamePhoneCount = 4;
        for (const bool confirm : {false, true}) {
            ModalStandIn::answer<QDialog>([&](QDialog &d) {
                auto *edit = d.findChild<QSpinBox *>("Edit1");
                // The checks run in a lambda because QVERIFY returns from the function it is in,
                // which must return void, while the answer callback returns int.
                [&] { QVERIFY(edit); QCOMPARE(edit->value(), 4); }();
                edit->setValue(2);
                return confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
            });
            inbox.AskSamePhoneCount();
            QCOMPARE(inbox.SamePhoneCount, confirm ? 2 : 4);
        }
    }
};

// Builds the application object and runs every private slot in order. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestInbox)
#include "tst_inbox.moc"
