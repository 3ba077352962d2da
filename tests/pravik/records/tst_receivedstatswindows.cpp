// The inbox's statistics "统计" and repeat reminders "提醒" windows: grouping
// by a field (texts, contact fields, the null group), the messages behind a
// row (values with quotes reach SQL bound), the remembered choices, the
// delete (right 13) and the windows opened from the inbox's buttons.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "records/inboxpanel.h"
#include "messagebox.h"
#include "programfolder.h"
#include "receive/receivedstats.h"
#include "records/receivedstatswindows.h"
#include "records/replyrules.h"
#include "data/rights.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Holds 255 'x' characters; messages 7 and 8 differ only in the character after it, so grouping by
// text counts them as one group of two ("xxxxxxxx=2" below).
const QString Long = QString(255, QChar('x'));

// smsid|number|text
const QStringList Messages = {
    "1|13900000001|E1111", "2|13900000002|E1111", "3|13900000001|E2222", "4|13900000001|E1111",
    "5|13900000003|it's", "6|13900000003|hello", "7|13900000004|" + Long + "a",
    "8|13900000004|" + Long + "b",
};

// Each listed message is stored as received (SMSType 2), unread, sent a minute after the previous
// one, with a child row for its number. Sent message 9 repeats message 1 but must stay out of
// every count. Three contacts name the numbers ending 01, 03 and 02 (an empty name); 13900000004
// has no contact.
void fill()
{
    QStringList sql;
    int minute = 0;
    for (const QString &m : Messages) {
        // The fields are id, number and text; none of the texts contains '|'.
        const QStringList f = m.split('|');
        // The first arg fills %1 to %3 and the second fills %4 with two digits (minute 7 gives
        // "08:07:00"). Doubling quotes keeps "it's" a valid SQL literal.
        sql << QString("insert into tSMSLists (SMSId, SMSType, MobilePhone, SMSContent, Sendtime, Read) values "
                       "(%1, 2, '%2', '%3', '2026-01-01 08:%4:00', 0)")
                   .arg(f[0], f[1], QString(f[2]).replace("'", "''"))
                   .arg(minute++, 2, 10, QChar('0'))
            << QString("insert into tSMSListsChild (smsId, phone) values (%1, '%2')").arg(f[0], f[1]);
    }
    // A sent message is never counted.
    sql << "insert into tSMSLists (SMSId, SMSType, MobilePhone, SMSContent) values (9, 1, '13900000001', 'E1111')"
        << "insert into tSMSListsChild (smsId, phone) values (9, '13900000001')"
        << "insert into TableContacts (ContactID, ContactName, CoName, ContactMobil1) values "
           "(1,'张三','甲','13900000001'),(2,'O''Brien','乙','13900000003'),(3,'','丙','13900000002')";
    // A failing statement fails the running test and returns from this helper.
    QVERIFY(execAll(sql));
}

// Sorting is by string, which matches numeric order only because every fixture id has one digit.
QStringList ids(QSqlQueryModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->record(r).value("smsid").toString();
    std::sort(out.begin(), out.end());
    return out;
}

// Each group row becomes "value=count", keeping the model's row order. Column 0 is cut to 8
// characters, or shown as "<null>" when its UserRole data is null, and the count comes from column
// 1. Numbers therefore all print as "13900000", and only their counts tell them apart.
QString groupsText(QStandardItemModel *groups)
{
    QStringList out;
    for (int r = 0; r < groups->rowCount(); ++r)
        out << (groups->item(r, 0)->data(Qt::UserRole).isNull() ? QString("<null>")
                                                                  : groups->item(r, 0)->text().left(8)) +
                   "=" + groups->item(r, 1)->text();
    return out.join(",");
}

// Null cells become empty strings, so "/13900000004/4" is a row whose first column is empty. Rows
// are sorted so that the database's order does not matter.
QString rows(QSqlQueryModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->record(r).value(c).toString();
        out << cells.join("/");
    }
    std::sort(out.begin(), out.end());
    return out.join(",");
}

} // namespace

// init gives every test a fresh ProgramFolder and refills it, so stored choices and deletions
// never carry over between tests.
class TestReceivedStatsWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

    // The window is shown with its named controls visible inside it.
    void checkShown(QDialog &d)
    {
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d, WaitLimitMs));
        QList<QWidget *> shown;
        if (auto *s = qobject_cast<TSumRecieve *>(&d)) {
            shown = {s->ComboBox1, s->DBGrid1, s->DBGrid2};
        } else if (auto *j = qobject_cast<TJack_F *>(&d)) {
            shown = {j->ComboBox1, j->ComboBox2, j->ComboBox3, j->Button1, j->DBGrid1, j->DBGrid2};
            // The exclude check box belongs to mode "2" only; in any other mode it must stay
            // hidden.
            if (j->ReminderMode == "2")
                shown << j->CheckBox1;
            else
                QVERIFY(!j->CheckBox1->isVisible());
            QCOMPARE(j->PopupMenu1->actions().first()->text(), QString("删除"));
        }
        for (QWidget *w : shown) {
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            // Each control must sit inside the dialog rather than in a window of its own.
            QVERIFY(d.isAncestorOf(w));
        }
    }

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        // With IsOperator at 0, rights checks pass unless a test sets it.
        IsOperator = 0;
        MsgBox::clearRecorded();
        fill();
    }
    void cleanup()
    {
        ModalStandIn::clear();
        folder.reset();
    }

    void grouping_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("groups");  // value (first 8 characters)=count, in the database's order
        QTest::addColumn<int>("row");         // the group row chosen
        QTest::addColumn<QString>("messages"); // its messages
        // Row 3 in text order is "it's"; its quote must reach the query bound for message 5 to
        // come back.
        QTest::newRow("text: the first 255 characters count")
            << "短信内容" << "E1111=3,E2222=1,hello=1,it's=1,xxxxxxxx=2" << 3 << "5";
        // Message 2, whose contact has an empty name, falls in the null group with messages 7 and
        // 8, which have no contact.
        QTest::newRow("name: unknown senders in the null group")
            << "姓名" << "<null>=3,O'Brien=2,张三=3" << 0 << "2,7,8";
        QTest::newRow("a name with a quote") << "姓名" << "<null>=3,O'Brien=2,张三=3" << 1 << "5,6";
        // Row 1 is 13900000002, the number with the single message 2.
        QTest::newRow("number") << "手机或小灵通1" << "13900000=3,13900000=1,13900000=2,13900000=2" << 1 << "2";
    }
    void grouping()
    {
        QFETCH(QString, field);
        QFETCH(QString, groups);
        QFETCH(int, row);
        QFETCH(QString, messages);
        TSumRecieve window;
        window.ComboBox1->setCurrentIndex(window.ComboBox1->findText(field));
        // Group() returns false when the query fails (see the bad column below).
        QVERIFY(window.Group());
        QCOMPARE(groupsText(window.Groups), groups);
        QCOMPARE(window.Groups->headerData(0, Qt::Horizontal).toString(), field);
        // Making a group row current is what fills Messages with that group's messages.
        window.DBGrid1->setCurrentIndex(window.Groups->index(row, 0));
        QCOMPARE(ids(window.Messages).join(","), messages);
        QVERIFY(MsgBox::recorded().isEmpty());
    }

    void fieldRememberedAndBadColumn()
    {
        TSumRecieve first;
        // The text field is the last choice offered, and a window with nothing stored starts
        // without groups.
        QCOMPARE(first.ComboBox1->itemText(first.ComboBox1->count() - 1), QString("短信内容"));
        QCOMPARE(first.Groups->rowCount(), 0);
        first.ComboBox1->setCurrentIndex(first.ComboBox1->findText("姓名"));
        // Closing stores the chosen caption under SumField/ReceiveSum; the reject further down
        // stores it too.
        first.accept();
        QCOMPARE(GetParam("SumField", "ReceiveSum"), QString("姓名"));
        TSumRecieve second; // groups at once by the field kept
        QCOMPARE(second.ComboBox1->currentText(), QString("姓名"));
        QCOMPARE(second.Groups->rowCount(), 3);

        // A view column the set does not carry: the database's error, the grids kept.
        QVERIFY(execAll({"insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) "
                         "values (66, 'txtUserDef11', '自定义11', 30, 1)"}));
        // This window also restores 姓名 and groups at once, and it also offers the 自定义11 caption
        // from the view row just inserted.
        TSumRecieve third;
        QCOMPARE(third.Groups->rowCount(), 3);
        third.ComboBox1->setCurrentIndex(third.ComboBox1->findText("自定义11"));
        // The failure shows exactly one message box naming the column and leaves the earlier
        // groups in place.
        QVERIFY(!third.Group());
        QCOMPARE(third.Groups->rowCount(), 3);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QVERIFY(MsgBox::recorded().first().text.contains("txtUserDef11"));
        // Closing with an empty field stores the empty name.
        third.ComboBox1->setCurrentIndex(-1);
        third.reject();
        QCOMPARE(GetParam("SumField", "ReceiveSum"), QString());
    }

    void reminders_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<QString>("result"); // rows X/Y/次数, sorted
        QTest::addColumn<QString>("messages"); // of the first result row
        // An empty messages column skips the check of the messages behind a row.
        QTest::newRow("card code from several numbers")
            << 2 << "卡号" << "手机号" << 2 << false << "/13900000004/4,1111/13900000002/3" << "";
        QTest::newRow("pairs that recur") << 2 << "卡号" << "手机号" << 2 << true
                                          << "/13900000003/2,/13900000004/2,1111/13900000001/2" << "5,6";
        QTest::newRow("number with several texts")
            << 2 << "手机号" << "短信内容" << 3 << false << "13900000001/E2222/3" << "3";
        // Number 13900000004 has no contact, so its row has an empty first value.
        QTest::newRow("mode 1: a contact field")
            << 1 << "姓名" << "手机或小灵通1" << 2 << false
            << "/13900000004/3,O'Brien/13900000003/2,张三/13900000001/3" << "5,6";
    }
    void reminders()
    {
        QFETCH(int, mode);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, count);
        QFETCH(bool, exclude);
        QFETCH(QString, result);
        QFETCH(QString, messages);
        TJack_F window(mode);
        // Mode 1 hides the exclude check box.
        QCOMPARE(window.CheckBox1->isHidden(), mode == 1);
        window.ComboBox1->setCurrentText(first);
        window.ComboBox2->setCurrentText(second);
        window.ComboBox3->setCurrentText(QString::number(count));
        window.CheckBox1->setChecked(exclude);
        // On failure, the text of the last message box is shown as the reason.
        QVERIFY2(window.Search(), qPrintable(MsgBox::recorded().isEmpty() ? "" : MsgBox::recorded().last().text));
        QCOMPARE(rows(window.Result), result);
        QCOMPARE(window.Result->headerData(2, Qt::Horizontal).toString(), QString("次数"));
        window.DBGrid1->setCurrentIndex(window.Result->index(0, 0));
        if (!messages.isEmpty()) {
            // The row shown first is the database's first; find the one named by its messages.
            for (int r = 0; r < window.Result->rowCount(); ++r) {
                window.DBGrid1->setCurrentIndex(window.Result->index(r, 0));
                // Stops at the first row whose messages match; the comparison after the loop fails
                // if none does.
                if (ids(window.Messages).join(",") == messages)
                    break;
            }
            QCOMPARE(ids(window.Messages).join(","), messages);
        }
    }

    // The inner block destroys the window, which stores its choices in temp.ini before that file
    // is read below.
    void reminderChecksAndRestore()
    {
        {
            TJack_F window(2);
            // Nothing is chosen at first, so the first Search fails with "条件选择不全！". Choosing 卡号
            // twice then fails with "条件不允许重复！", and a third attempt succeeds. That gives exactly
            // two recorded messages.
            QCOMPARE(window.ComboBox3->currentIndex(), -1);
            QVERIFY(!window.Search());
            window.ComboBox1->setCurrentText("卡号");
            window.ComboBox2->setCurrentText("卡号");
            window.ComboBox3->setCurrentText("2");
            QVERIFY(!window.Search());
            window.ComboBox2->setCurrentText("手机号");
            window.CheckBox1->setChecked(true);
            QVERIFY(window.Search());
            QCOMPARE(MsgBox::recorded().size(), 2);
            QCOMPARE(MsgBox::recorded().at(0).text, QString("条件选择不全！"));
            QCOMPARE(MsgBox::recorded().at(1).text, QString("条件不允许重复！"));
        }
        const QString ini = ResolveFile(AppDir(), "temp.ini");
        QCOMPARE(ReadIniValue("tmp2", "temp", ini), QString("kh"));
        // name42 reads "1" after a search made with CheckBox1 ticked.
        QCOMPARE(ReadIniValue("name42", "temp", ini), QString("1"));
        // A changed column in the file is not taken into SQL: the name decides.
        WriteIniValue("tmp2", "temp", "1); drop table tSMSLists; --", ini);
        TJack_F again(2); // restores and searches at once
        QCOMPARE(again.FirstColumn, QString("kh"));
        QVERIFY(again.CheckBox1->isChecked());
        // These are the same three rows as the "pairs that recur" case, so the stored choices,
        // ticked box included, were searched again.
        QCOMPARE(again.Result->rowCount(), 3);
        // Mode 1 keeps its own keys: nothing stored, nothing searched.
        TJack_F other(1);
        QCOMPARE(other.ComboBox1->currentIndex(), -1);
        QCOMPARE(other.Result->rowCount(), 0);
    }

    void reminderDelete_data()
    {
        QTest::addColumn<int>("isOperator");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left"); // received messages left
        // Eight received messages exist (1 to 8). The operator with these rights and the cancelled
        // question both leave all eight. Confirming removes the two messages of 13900000003,
        // leaving six.
        QTest::newRow("operator without right 13") << 1 << "111111111111001" << int(MsgBox::IdOk) << 8;
        QTest::newRow("cancelled") << 0 << "" << int(MsgBox::IdCancel) << 8;
        QTest::newRow("deleted") << 0 << "" << int(MsgBox::IdOk) << 6;
    }
    void reminderDelete()
    {
        QFETCH(int, isOperator);
        QFETCH(QString, rights);
        QFETCH(int, answer);
        QFETCH(int, left);
        TJack_F window(2);
        window.ComboBox1->setCurrentText("手机号");
        window.ComboBox2->setCurrentText("卡号");
        window.ComboBox3->setCurrentText("2");
        QVERIFY(window.Search());
        // No row selected yet.
        window.DBGrid2->clearSelection();
        window.DeleteSelected();
        QCOMPARE(MsgBox::recorded().last().text, QString("请选择要删除的记录!"));
        // The row for 13900000003 is the one whose messages are 5 and 6.
        for (int r = 0; r < window.Result->rowCount(); ++r)
            if (window.Result->record(r).value(0).toString() == "13900000003")
                window.DBGrid1->setCurrentIndex(window.Result->index(r, 0));
        QCOMPARE(window.Messages->rowCount(), 2);
        window.DBGrid2->selectAll();
        // Rights are saved only when the data row gives some. IsOperator is set just around the
        // delete, so the count query afterwards runs as non-operator.
        if (!rights.isEmpty())
            QVERIFY(SaveRights(rights));
        IsOperator = isOperator;
        // The scripted answer is used for the delete confirmation.
        MsgBox::scriptAnswers({answer});
        window.DeleteSelected();
        IsOperator = 0;
        QCOMPARE(QueryInteger("select count(*) from tSMSLists where SMSType=2"), left);
        // After a real delete the messages grid is read again and is empty.
        QCOMPARE(window.Messages->rowCount(), left == 8 ? 2 : 0);
    }

    // The messages behind a row show their read flag as the inbox does: a
    // check box that cannot be toggled, and unread rows in red.
    void readFlagAsInTheInbox_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("statistics") << "统计";
        QTest::newRow("reminders") << "提醒";
    }
    void readFlagAsInTheInbox()
    {
        QFETCH(QString, window);
        // Messages 3 and 6 become read. Only 3 belongs to 张三, so it alone must show checked.
        QVERIFY(execAll({"update tSMSLists set Read=1 where SMSId in (3,6)"}));
        TSumRecieve statistics;
        // Both windows are built for each data row, but only the one named by the row is worked.
        TJack_F reminders(1);
        QTableView *grid = nullptr;
        QAbstractItemModel *groups = nullptr;
        if (window == "统计") {
            statistics.ComboBox1->setCurrentIndex(statistics.ComboBox1->findText("姓名"));
            QVERIFY(statistics.Group());
            grid = statistics.DBGrid2;
            groups = statistics.Groups;
        } else {
            reminders.ComboBox1->setCurrentText("姓名");
            reminders.ComboBox2->setCurrentText("手机或小灵通1");
            reminders.ComboBox3->setCurrentText("2");
            QVERIFY(reminders.Search());
            grid = reminders.DBGrid2;
            groups = reminders.Result;
        }
        QTableView *groupGrid = window == "统计" ? statistics.DBGrid1 : reminders.DBGrid1;
        for (int r = 0; r < groups->rowCount(); ++r)
            if (groups->index(r, 0).data().toString() == "张三")
                groupGrid->setCurrentIndex(groups->index(r, 0));
        auto *messages = qobject_cast<QSqlQueryModel *>(grid->model());
        QCOMPARE(ids(messages).join(","), QString("1,3,4"));
        QCOMPARE(messages->headerData(0, Qt::Horizontal).toString(), QString("已读"));

        Treceivedfom inbox;
        for (int r = 0; r < messages->rowCount(); ++r) {
            const QString id = messages->record(r).value("smsid").toString();
            int inInbox = 0;
            // Finds the inbox row with the same smsid by linear search; the next check fails when
            // it is absent.
            while (inInbox < inbox.ADOQuery1->rowCount() && inbox.ADOQuery1->record(inInbox).value("smsid").toString() != id)
                ++inInbox;
            QVERIFY(inInbox < inbox.ADOQuery1->rowCount());
            // These four roles must match the inbox cell by cell, so the check box, alignment and
            // red unread text look the same.
            for (const int role : {Qt::DisplayRole, Qt::CheckStateRole, Qt::TextAlignmentRole, Qt::ForegroundRole})
                QCOMPARE(messages->index(r, 0).data(role), inbox.ADOQuery1->index(inInbox, 0).data(role));
            QCOMPARE(messages->index(r, 0).data(Qt::CheckStateRole).toInt(), id == "3" ? Qt::Checked : Qt::Unchecked);
            // The flag is shown as a check box but cannot be toggled.
            QVERIFY(!(messages->flags(messages->index(r, 0)) & Qt::ItemIsUserCheckable));
        }
    }

    void windowsFromInbox()
    {
        QStringList opened;
        // Every modal dialog is answered here: its controls are checked, its title is recorded
        // with a reminder window's mode, and it returns 0 so each button's window closes at once.
        ModalStandIn::answer<QDialog>([&](QDialog &d) -> int {
            checkShown(d);
            auto *jack = qobject_cast<TJack_F *>(&d);
            opened << d.windowTitle() + (jack ? jack->ReminderMode : QString());
            return 0;
        });
        Treceivedfom inbox;
        inbox.StatisticsButton->click();
        inbox.Remind1Button->click();
        inbox.Remind2Button->click();
        // The expected list shows only the second reminder button's window carrying mode "2".
        QCOMPARE(opened, (QStringList{"统计", "提醒", "提醒2"}));
    }
};

QTEST_MAIN(TestReceivedStatsWindows)
#include "tst_receivedstatswindows.moc"
