// The contact record window: the checks before a save, add against change,
// the groups, the date reminders, their question and their tasks (sent to
// the gateway peer), and a save retried after the question was declined.
#include <QDateTimeEdit>
#include <QPushButton>
#include <QSqlRecord>
#include "calendar/yearlyreminder.h"
#include "pravik/contacts/contactlistpanel.h"
#include "widgets/checktreeview.h"
#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "core/contacts/grouptree.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "programfolder.h"
#include "contactgroups.h"
#include "readback.h"
#include "send/sendengine.h"
#include "send/sendstate.h"
#include "testdefaults.h"
#include "widgets/modalwindows.h"
#include "sending/festivalwindows.h"
#include "windowfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

// The columns of every contact joined by "|", nulls as "<null>", by id.
QStringList contacts(const QString &columns)
{
    // Each row comes back as one string, so a whole table compares with a single QCOMPARE; an
    // empty table gives an empty list.
    QStringList rows;
    QSqlQuery query(DataModule1->ADOConnection1());
    // Ordering by ContactID makes the row order independent of how the rows happen to be stored.
    query.exec("select " + columns + " from TableContacts order by ContactID");
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.value(i).isNull() ? QString("<null>") : query.value(i).toString());
        rows << values.join('|');
    }
    return rows;
}

QTreeWidgetItem *node(TCheckTreeview *tree, int groupId)
{
    // QTreeWidgetItemIterator visits every item, nested ones included, so groups at any depth are
    // found; the first item whose UserRole id matches wins, and nullptr means no such group.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == groupId)
            return *it;
    }
    return nullptr;
}

const QStringList Fixture = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'B',8),(103,'A1',101)",
};

// The numbers (1..5) of the dates that have their reminder task, as the
// contacts' bReadonly columns mark them.
QString datesWithTask()
{
    QStringList numbers;
    for (int n = 1; n <= 5; ++n) {
        // Each date n has its own bReadonly column; the number is listed if any contact has it
        // set, so one contact with dates 1 and 2 marked gives "1,2".
        if (QueryInteger(QString("select count(*) from TableContacts where bReadonly%1=1").arg(n)) > 0)
            numbers << QString::number(n);
    }
    return numbers.join(',');
}

// The reminder tasks kept, in the order they were made: the recipient
// (number|id|name), the task name, the years (its dates), the time and the text.
QStringList keptTasks()
{
    // Fields split on '|' as number, id, name, subject, child count, hh:mm, text; the subject
    // carries the task name and its date, and the child-row count is the number of years. Tasks
    // are ordered by SchedulerID, that is in the order they were made.
    return rows("select m.cMobile||'|'||coalesce(m.contactId,'')||'|'||coalesce(m.contactName,'')||'|'||t.Subject||'|'||"
                "(select count(*) from tTaskChild c where c.SchedulerID=t.SchedulerID)||'|'||substr(t.Time,1,5)||'|'||"
                "t.SMSContent from tTask t join tTaskMobile m on m.SchedulerID=t.SchedulerID order by t.SchedulerID");
}

// %1 is the total of years over all reminders being submitted: a birthday for 3 years plus a
// special date for 2 asks about 5 messages.
const QString Question = QStringLiteral("确定提交到服务器吗？\n系统将提交要提醒的%1条短信,提交成功后将自动扣费");

} // namespace

// Each test builds contact windows against a fresh program folder, scripts the reminder dialogs
// through ModalStandIn and the question boxes through MsgBox, and then checks the tables the save
// wrote.
class TestContactRecord : public QObject {
    Q_OBJECT

    // The gateway the reminder tasks go to.
    GatewayPeer m_peer;

private slots:
    // The gateway peer is started once for the whole run; each test's init then points the program
    // at it again, because the program folder is recreated per test.
    void initTestCase() { QVERIFY(m_peer.start(0)); }
    void init()
    {
        // Each test gets its own program folder, so rows and settings never leak between tests;
        // cleanup destroys it last.
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        // The fixture groups go in after the folder exists; the group tests rely on A1 (103) being
        // a child of A (101), which sits under 8 beside B (102).
        QVERIFY(execAll(Fixture));
        UseTestDefaults();
        UseGatewayPeer(m_peer);
        ResetDateReminderSettings();
        m_dialogs.clear();
        m_years.clear();
        m_acceptDialog = true;
        auto &hooks = TContactinfoForm::hooks();
        // The hooks are reset before today is pinned, so one fixed day drives every
        // next-anniversary date the dialogs and tasks show.
        hooks = TContactinfoForm::Hooks();
        hooks.today = [] { return QDate(2026, 7, 1); };
        ModalStandIn::clear();
        // Stands in for each reminder dialog. It records caption|text|date|time|years as the
        // dialog opened, applies the years wanted for that caption, types a text if needed, then
        // presses OK or Cancel as m_acceptDialog says.
        ModalStandIn::answer<TFormUnitMessDate>([this](TFormUnitMessDate &dialog) {
            const QString caption = dialog.windowTitle();
            // The combo index counts from 0, so index 2 is recorded as 3 years.
            const int years = dialog.ComboBox1->currentIndex() + 1;
            m_dialogs << caption + "|" + dialog.Edit1->text() + "|" +
                             dialog.DateTimePicker1->date().toString("yyyy-MM-dd") + "|" +
                             dialog.cxTimeEdit1->time().toString("hh:mm") + "|" + QString::number(years);
            // A caption missing from m_years falls back to the dialog's own years, so the choice
            // is left unchanged; {"生日 - 短信发送", 5} selects index 4.
            dialog.ComboBox1->setCurrentIndex(m_years.value(caption, years) - 1);
            // A date without a text of its own gets one typed (the dialog refuses an empty text).
            if (m_acceptDialog && dialog.Edit1->text().trimmed().isEmpty())
                dialog.Edit1->setText(caption);
            // The dialog's result after the click is what the window receives, so Button2 yields a
            // declined dialog.
            QTest::mouseClick(m_acceptDialog ? dialog.Button1 : dialog.Button2, Qt::LeftButton);
            return dialog.result();
        });
        // The yearly reminder code gets the same pinned day as the window, so the dates in the
        // tasks match those in the dialogs.
        YearlyReminders().today = [] { return QDate(2026, 7, 1); };
    }
    void cleanup()
    {
        TContactinfoForm::hooks() = TContactinfoForm::Hooks();
        YearlyReminders() = YearlyReminderHooks();
        ModalStandIn::clear();
        // The folder goes last, after the hooks that could still touch it are gone.
        m_folder.reset();
    }

    // What "确定" refuses, and what it stores (a name is not required).
    void fieldChecks_data()
    {
        // Stored is "mobile|birthday|numUserDef1" for the single row expected, or empty when the
        // save must refuse and write nothing.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("birthday");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");

        QTest::newRow("mobile 13") << "13800138000" << "" << "" << "" << "13800138000|<null>|0";
        QTest::newRow("mobile 18") << "18900000000" << "" << "" << "" << "18900000000|<null>|0";
        QTest::newRow("fixed line, 12") << "012345678901" << "" << "" << "" << "012345678901|<null>|0";
        QTest::newRow("fixed line, 11") << "02112345678" << "" << "" << "" << "02112345678|<null>|0";
        // The rows with a message expect the refusal text and an empty table; a phone with a 14
        // prefix or a trailing dot fails like a short one.
        QTest::newRow("empty") << "" << "" << "" << "无效的手机号码" << "";
        QTest::newRow("10 digits") << "1380013800" << "" << "" << "无效的手机号码" << "";
        QTest::newRow("range 14") << "14700000000" << "" << "" << "无效的手机号码" << "";
        QTest::newRow("not digits") << "1380013800." << "" << "" << "无效的手机号码" << "";
        // An eight-digit date is accepted and stored in dashed form.
        QTest::newRow("date yyyymmdd") << "13800138000" << "19850630" << "" << "" << "13800138000|1985-06-30|0";
        // The year has no 29 February, so the date is refused rather than rolled over.
        QTest::newRow("no such date") << "13800138000" << "2023-02-29" << "" << "日期无效,请更改" << "";
        // The surrounding spaces are dropped before the number is read.
        QTest::newRow("decimal number") << "13800138000" << "" << " 12.5 " << "" << "13800138000|<null>|12.5";
        // A text that is no number fails the save itself, reported as "操作失败", and nothing is
        // stored.
        QTest::newRow("number that is none") << "13800138000" << "" << "1.2.3" << "操作失败" << "";
    }
    void fieldChecks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, birthday);
        QFETCH(QString, number);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        TContactinfoForm form;
        form.FormActivate();
        form.Edit3->setText(phone);
        form.cxDateEdit4->setText(birthday);
        form.Edit17->setText(number);
        form.Button1Click();
        // takeMessages drains what the window showed, so each check sees only this save's
        // messages.
        QCOMPARE(m_folder->takeMessages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(contacts("ContactMobil1, Birthday, numUserDef1"), stored.isEmpty() ? QStringList() : QStringList{stored});
        // The window closes as accepted only when a row was written.
        QCOMPARE(form.result(), stored.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted));
    }

    // Adding stores the texts as typed and an empty number as 0; changing
    // trims the texts, stores an empty number as null, updates the row in
    // place and keeps PYBM the initial of the name.
    void addThenChange()
    {
        {
            // The add runs in its own scope so that window is gone before the stored row is loaded
            // into a second one.
            TContactinfoForm form;
            form.FormActivate();
            form.Edit1->setText("王五 ");
            form.Edit3->setText("13800138000");
            form.ComboBox4->setCurrentText("女");
            form.Edit2->setText(" 公司 ");
            form.cxDateEdit4->setText("1985-06-30");
            form.ComboBox1->setCurrentText("广东");
            form.ComboBox2->setCurrentText("深圳");
            form.Memo1->setPlainText("备注");
            // Edit18 feeds numUserDef2 (7) while the untouched Edit17 gives numUserDef1, stored as
            // 0 on an add.
            form.Edit18->setText("7");
            form.CheckBox3->setChecked(true);
            form.Button1Click();
            QCOMPARE(m_folder->takeMessages(), QStringList());
        }
        const QString columns = "ContactName, CoName, Sex, Birthday, province, city, Remark, numUserDef1, numUserDef2, "
                                "boolUserDef1, PYBM";
        // On add the name and company keep their spaces ("王五 ", " 公司 ") and PYBM is the initial W.
        QCOMPARE(contacts(columns), QStringList{"王五 | 公司 |女|1985-06-30|广东|深圳|备注|0|7|1|W"});
        const int id = QueryInteger("select max(ContactID) from TableContacts");

        TContactListsForm list;
        // Passing the list panel lets LoadContact switch it into change mode for this id, as the
        // two checks below show.
        TContactinfoForm form(nullptr, &list);
        QVERIFY(form.LoadContact(id));
        // EditMode 2 is the change mode that makes the next save update the row rather than insert
        // one.
        QCOMPARE(list.EditMode, 2);
        QCOMPARE(list.EditContactId, id);
        form.FormActivate();
        QCOMPARE(form.Edit1->text(), QString("王五 "));
        QCOMPARE(form.ComboBox2->currentText(), QString("深圳"));
        QCOMPARE(form.cxDateEdit4->date(), QDate(1985, 6, 30));
        QCOMPARE(form.Edit18->text(), QString("7"));
        QVERIFY(form.CheckBox3->isChecked());
        form.Edit3->setText("13900139000");
        // Clearing the date and Edit17 checks that a change stores null for both, unlike the add.
        form.cxDateEdit4->clear();
        form.Edit17->setText("");
        form.CheckBox3->setChecked(false);
        form.Button1Click();
        QCOMPARE(m_folder->takeMessages(), QStringList{"修改完成!"});
        // Still one row, so the change updated in place: texts trimmed, birthday and numUserDef1
        // null, the box stored as 0, PYBM still W, new phone.
        QCOMPARE(contacts(columns + ", ContactMobil1"),
                 QStringList{"王五|公司|女|<null>|广东|深圳|备注|<null>|7|0|W|13900139000"});
    }

    // A stored contact's texts show whole under the plain look and under
    // skins that pad their fields, where the window has room: the e-mail
    // address's first letter is not hidden; a longer one shows its start.
    void storedTextsShowWhole_data()
    {
        QTest::addColumn<QString>("skin");
        // An empty skin name means the plain look with no skin worn.
        QTest::newRow("plain") << QString();
        QTest::newRow("bluexy") << "bluexy.skn";
        QTest::newRow("purple") << "purple.skn";
    }
    void storedTextsShowWhole()
    {
        QFETCH(QString, skin);
        // The skin stays worn for as long as look lives, through both windows below.
        const WornSkin look(m_folder->path(), skin);
        QVERIFY(look.ok);
        const QString longAddress = "the.sales.department.of.the.eastern.region@tavrel-trading-company-limited.com.cn";
        // Contact 1 has long company texts and an address; contact 2 has an e-mail address longer
        // than its field can show.
        QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1, Email, CoName, CoAddr) "
                         "values (1, '张伟', '13800138000', 'zhangwei.sales@tavrel-trading.com.cn', "
                         "'深圳市腾达电子科技有限公司', '深圳市南山区科技园南区高新南七道18号')",
                         "insert into TableContacts (ContactID, ContactName, Email) values (2, '李娜', '" + longAddress +
                             "')"}));
        {
            TContactinfoForm form;
            QVERIFY(form.LoadContact(1));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // TextsCutWithRoom lists every text cut short although the window could have shown it
            // whole; the list is joined into the failure message.
            const QStringList cut = TextsCutWithRoom(&form);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        }
        TContactinfoForm form;
        QVERIFY(form.LoadContact(2));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Edit8->text(), longAddress);
        // A cursor at 0 shows the start of the long address instead of its end.
        QCOMPARE(form.Edit8->cursorPosition(), 0);
    }

    void cityList()
    {
        TContactinfoForm form;
        // Choosing a province refills the city list from it.
        form.ComboBox1->setCurrentText("广东");
        QStringList cities;
        for (int i = 0; i < form.ComboBox2->count(); ++i)
            cities << form.ComboBox2->itemText(i);
        // The program ships the prefecture-level cities of every province.
        QCOMPARE(cities.size(), 21);
        QCOMPARE(cities.mid(0, 3), (QStringList{"广州", "韶关", "深圳"}));
        form.ComboBox1->setCurrentText("广西");
        QCOMPARE(form.ComboBox2->count(), 14);
        QCOMPARE(form.ComboBox2->itemText(0), QString("南宁"));
        // Each province offered must also exist as a tParamSet row with an empty memo, or the
        // province's name is the failure message.
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            QVERIFY2(QueryInteger("select count(*) from tParamSet where memo='' and name=?", {form.ComboBox1->itemText(i)}) > 0,
                     qPrintable(form.ComboBox1->itemText(i)));
        QCOMPARE(form.ComboBox1->count(), 31);
        QCOMPARE(form.ComboBox3->count(), 32);
    }

    // The ticked groups become the memberships; the root "联系人" never does.
    // Contact 1 is in A and B; a new contact gets the id 3.
    void groups_data()
    {
        // withList opens the window from a list panel; change loads contact 1 instead of adding.
        QTest::addColumn<bool>("withList");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QStringList>("shown");   // groups ticked when the window opens
        QTest::addColumn<QStringList>("ticks");   // "group:1" ticks, "group:0" unticks
        QTest::addColumn<QStringList>("after");   // every membership afterwards

        // Opened from a list showing group 101, a new contact starts ticked in 101 and is stored
        // there as contact 3; contact 1's two rows stay.
        QTest::newRow("add in A") << true << false << QStringList{"101"} << QStringList()
                                  << QStringList{"101:1", "101:3", "102:1"};
        QTest::newRow("add in A, tick A1") << true << false << QStringList{"101"} << QStringList{"103:1"}
                                           << QStringList{"101:1", "101:3", "102:1", "103:3"};
        // Unticking A and ticking only the root leaves the new contact in no group.
        QTest::newRow("add, root only") << true << false << QStringList{"101"} << QStringList{"101:0", "8:1"}
                                        << QStringList{"101:1", "102:1"};
        // Without a list there is no shown group, nothing starts ticked and the tree holds only
        // the root.
        QTest::newRow("add from a sender") << false << false << QStringList() << QStringList{"8:1"}
                                           << QStringList{"101:1", "102:1"};
        QTest::newRow("change, as stored") << true << true << QStringList{"101", "102"} << QStringList()
                                           << QStringList{"101:1", "102:1"};
        // Leaving B and joining A1 replaces contact 1's rows with 101 and 103.
        QTest::newRow("change, leave B, join A1") << true << true << QStringList{"101", "102"}
                                                  << QStringList{"102:0", "103:1"} << QStringList{"101:1", "103:1"};
    }
    void groups()
    {
        QFETCH(bool, withList);
        QFETCH(bool, change);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, ticks);
        QFETCH(QStringList, after);
        // Two existing contacts make the next added id 3, which the expected memberships use.
        QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1) values"
                         " (1,'x','13800000001'),(2,'y','13800000002')",
                         "insert into GrpConRelation (GroupID, ContactID) values (101,1),(102,1)"}));
        TContactListsForm list;
        // ShownGroupId decides which group a new contact starts ticked in.
        list.ShownGroupId = 101;
        list.EditMode = 1;
        TContactinfoForm form(nullptr, withList ? &list : nullptr);
        // In change mode the contact is loaded before FormActivate, so the tree opens with its
        // stored groups ticked.
        if (change)
            QVERIFY(form.LoadContact(1));
        else
            form.Edit3->setText("13800000009");
        form.FormActivate();
        // With a list the tree holds the root and the three fixture groups; without one, only the
        // root.
        QCOMPARE(form.GroupNodeCount, withList ? 4 : 1);
        // The root (8) is the current item whether or not anything is ticked.
        QVERIFY(form.Treeview1->currentItem() == node(form.Treeview1, 8));
        QCOMPARE(form.Treeview1->CheckedIdText(), shown.join(','));
        for (const QString &tick : ticks) {
            const QStringList parts = tick.split(':');
            // Each "id:state" entry ticks or unticks that group's node before the save.
            form.Treeview1->SetChecked(node(form.Treeview1, parts[0].toInt()), parts[1] == "1");
        }
        form.Button1Click();
        QCOMPARE(memberRows(), after);
        // A change adds no contact; an add makes the third.
        QCOMPARE(QueryInteger("select count(*) from TableContacts"), change ? 2 : 3);
    }

    // Declining the reminder question writes nothing and keeps the window
    // open; "确定" pressed again then stores the contact once, with its
    // groups, and submits the reminder for it.
    void retryAfterDecliningTheQuestion()
    {
        TContactListsForm list;
        list.ShownGroupId = 101;
        list.EditMode = 1;
        TContactinfoForm form(nullptr, &list);
        form.FormActivate();
        form.Edit1->setText("赵六");
        form.Edit3->setText("13800138000");
        form.cxDateEdit4->setText("1985-06-30");
        // Ticking opens the dialog once with its defaults: text 生日快乐, next birthday after the
        // pinned day, 08:30, 3 years.
        form.CheckBox1->click();
        QCOMPARE(m_dialogs, QStringList{"生日 - 短信发送|生日快乐|2027-06-30|08:30|3"});

        // The scripted Cancel declines the submit question of the first save.
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        form.Button1Click();
        // The question counted 3 messages, one per year of the birthday reminder.
        QCOMPARE(m_folder->takeMessages(), QStringList{Question.arg(3)});
        // Declining leaves no contact, membership or task, and the window does not close.
        QCOMPARE(contacts("ContactID"), QStringList());
        QCOMPARE(memberRows(), QStringList());
        QVERIFY(keptTasks().isEmpty());
        QCOMPARE(form.result(), int(QDialog::Rejected));

        MsgBox::scriptAnswers({MsgBox::IdOk});
        form.Button1Click();
        // The retry asks again and then reports one task sent, so the declined attempt left
        // nothing to resend.
        QCOMPARE(m_folder->takeMessages(), (QStringList{Question.arg(3), "成功发送1条任务[生日提醒]。"}));
        QCOMPARE(contacts("ContactName"), QStringList{"赵六"});
        const QString id = QString::number(QueryInteger("select ContactID from TableContacts"));
        QCOMPARE(memberRows(), QStringList{"101:" + id});
        // One task for the stored contact: three child years and the dialog's time and text.
        QCOMPARE(keptTasks(), QStringList{"13800138000|" + id + "|赵六|生日提醒,2027-06-30|3|08:30|生日快乐"});
        // Date 1 (the birthday) is now marked as having its task, which locks it on later loads.
        QCOMPARE(datesWithTask(), QString("1"));
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    // Which reminders a save submits, in which order, and how many messages the question counts.
    void submissions_data()
    {
        // ticked lists check boxes clicked in order; locked is the datesWithTask string expected;
        // stored counts contacts afterwards.
        QTest::addColumn<QStringList>("ticked"); // object names of the boxes ticked, in order
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("messages"); // the question, then each task's send summary
        QTest::addColumn<QStringList>("tasks");    // task name|years
        QTest::addColumn<QString>("locked");    // the dates marked as having their task
        QTest::addColumn<int>("stored");

        // With nothing ticked no question is asked, so a busy system does not stop the save.
        QTest::newRow("nothing ticked") << QStringList() << false << QStringList() << QStringList() << "" << 1;
        QTest::newRow("nothing ticked, busy") << QStringList() << true << QStringList() << QStringList() << "" << 1;
        // Clicked special date first, yet the birthday task is made first, so the order comes from
        // the dates, not from the clicks; the question counts 3 + 2 = 5.
        QTest::newRow("special before birthday ticked")
            << QStringList{"CheckBox2", "CheckBox1"} << false
            << QStringList{Question.arg(5), "成功发送1条任务[生日提醒]。", "成功发送1条任务[纪念日提醒]。"}
            << QStringList{"生日提醒,2027-01-15|3", "特殊日期提醒,2027-01-15|2"} << "1,2" << 1;
        QTest::newRow("special only") << QStringList{"CheckBox2"} << false
                                      << QStringList{Question.arg(2), "成功发送1条任务[纪念日提醒]。"}
                                      << QStringList{"特殊日期提醒,2027-01-15|2"} << "2" << 1;
        // CheckBox10 is the box beside the renamed user date 入职; its 4 years make 4 messages.
        QTest::newRow("user date 2 only") << QStringList{"CheckBox10"} << false
                                          << QStringList{Question.arg(4), "成功发送1条任务[入职提醒]。"}
                                          << QStringList{"入职提醒,2027-01-15|4"} << "4" << 1;
        // Busy with a reminder ticked gives only the busy message: no contact, task or mark.
        QTest::newRow("busy") << QStringList{"CheckBox1"} << true << QStringList{"系统忙，请重新提交!"}
                              << QStringList() << "" << 0;
    }
    void submissions()
    {
        QFETCH(QStringList, ticked);
        QFETCH(bool, busy);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, tasks);
        QFETCH(QString, locked);
        QFETCH(int, stored);
        // Renames the special-date label and turns on a user date named 入职 in the view, so labels
        // and dialog captions read as the data expects.
        QVERIFY(execAll({"update tGridViewSetFields set displayName='纪念日' where GridViewid=66 and columnName='SpecialDate'",
                         "update DefineField set isactive=1, ShowName='入职' where fieldid=8",
                         "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible)"
                         " values (66,'dateUserDef2','入职',30,1)"}));
        // Each caption gets its own years, so the expected child counts tell the tasks apart.
        m_years = {{"生日 - 短信发送", 3}, {"纪念日 - 短信发送", 2}, {"入职 - 短信发送", 4}};
        TContactinfoForm form;
        form.FormActivate();
        QCOMPARE(form.Label20->text(), QString("纪念日"));
        QCOMPARE(form.Label31->text(), QString("入职"));
        form.Edit3->setText("13800138000");
        // All three dates are equal, so every reminder starts on the same next anniversary.
        for (TDateBox *box : {form.cxDateEdit4, form.cxDateEdit5, form.cxDateEdit2})
            box->setText("1990-01-15");
        for (const QString &name : ticked)
            form.findChild<QCheckBox *>(name)->click();
        // One dialog per clicked box, none skipped or repeated.
        QCOMPARE(m_dialogs.size(), ticked.size());
        // SystemBusy stays as set; the final check confirms the save left it unchanged.
        SystemBusy = busy;
        form.Button1Click();
        QCOMPARE(m_folder->takeMessages(), messages);
        QStringList got;
        for (const QString &task : keptTasks()) {
            const QStringList f = task.split('|');
            // Only the subject and the year count are compared, fields 3 and 4 of each kept task.
            got << QStringList{f[3], f[4]}.join('|');
        }
        QCOMPARE(got, tasks);
        QCOMPARE(datesWithTask(), locked);
        QCOMPARE(QueryInteger("select count(*) from TableContacts"), stored);
        QCOMPARE(SystemBusy, busy);
    }

    void nextAnniversary_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("next");
        // A date already past this year moves to next year; today itself still counts as this
        // year.
        QTest::newRow("passed this year") << QDate(1985, 6, 30) << QDate(2026, 7, 1) << QDate(2027, 6, 30);
        QTest::newRow("today") << QDate(1985, 6, 30) << QDate(2026, 6, 30) << QDate(2026, 6, 30);
        QTest::newRow("later this year") << QDate(1985, 12, 1) << QDate(2026, 6, 30) << QDate(2026, 12, 1);
        // A 29 February date falls on the 28th in a common year and keeps the 29th when the next
        // one is in a leap year.
        QTest::newRow("29 Feb, common year") << QDate(2000, 2, 29) << QDate(2027, 1, 1) << QDate(2027, 2, 28);
        QTest::newRow("29 Feb, next is leap") << QDate(2000, 2, 29) << QDate(2027, 3, 1) << QDate(2028, 2, 29);
        QTest::newRow("on the 28th") << QDate(2000, 2, 29) << QDate(2027, 2, 28) << QDate(2027, 2, 28);
    }
    void nextAnniversary()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, today);
        QFETCH(QDate, next);
        QCOMPARE(TContactinfoForm::NextAnniversary(date, today), next);
    }

    // Ticking a date box: refused without a date; cancelling the dialog
    // unticks it; accepted settings carry over to the next window.
    void reminderSetUp()
    {
        {
            TContactinfoForm form;
            form.FormActivate();
            // Both boxes are refused without a date and stay unticked, with no dialog opened.
            form.CheckBox1->click();
            form.CheckBox2->click();
            QVERIFY(!form.CheckBox1->isChecked() && !form.CheckBox2->isChecked());
            QCOMPARE(m_folder->takeMessages(), (QStringList{"请先选择生日", "请先选择特殊日期"}));
            QVERIFY(m_dialogs.isEmpty());

            form.cxDateEdit4->setText("1985-06-30");
            // A cancelled dialog leaves the birthday box unticked.
            m_acceptDialog = false;
            form.CheckBox1->click();
            QVERIFY(!form.CheckBox1->isChecked());
            m_acceptDialog = true;
            // Accepting with 5 years is what the next window must start with.
            m_years = {{"生日 - 短信发送", 5}};
            form.CheckBox1->click();
            QVERIFY(form.CheckBox1->isChecked());
        }
        TContactinfoForm next;
        next.FormActivate();
        next.cxDateEdit4->setText("1970-01-02");
        next.CheckBox1->click();
        QCOMPARE(m_dialogs.last(), QString("生日 - 短信发送|生日快乐|2027-01-02|08:30|5"));
    }

    // Dates with a submitted reminder are locked; they ask nothing on save.
    void lockedDates()
    {
        // Contact 1 has its birthday and user date 1 marked as having tasks (bReadonly1 and
        // bReadonly3).
        QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1, Birthday, dateUserDef1,"
                         " bReadonly1, bReadonly3) values (1,'x','13800000001','1980-05-05','2001-01-01',1,1)"}));
        TContactListsForm list;
        TContactinfoForm form(nullptr, &list);
        QVERIFY(form.LoadContact(1));
        form.FormActivate();
        // A marked reminder shows ticked but cannot be unticked.
        for (QCheckBox *box : {form.CheckBox1, form.CheckBox9})
            QVERIFY(box->isChecked() && !box->isEnabled());
        QVERIFY(!form.cxDateEdit4->isEnabled() && !form.cxDateEdit1->isEnabled());
        // The unmarked special date stays open for a reminder.
        QVERIFY(form.CheckBox2->isEnabled() && form.cxDateEdit5->isEnabled());
        form.Button1Click();
        // Only the change message: locked dates ask nothing and submit nothing.
        QCOMPARE(m_folder->takeMessages(), QStringList{"修改完成!"});
        QVERIFY(keptTasks().isEmpty());
        // The locked dates are written back unchanged.
        QCOMPARE(contacts("Birthday, dateUserDef1"), QStringList{"1980-05-05|2001-01-01"});
    }

    // A sender that opened the window keeps its recipients although the
    // reminder task stages its own number.
    void senderKeepsItsRecipients()
    {
        // Two recipients staged by a sender before the window opens.
        QVERIFY(execAll({"insert into tempMobileAll (phone, contactname, contactid, iType) values"
                         " ('13311111111','a',0,0),('02122222222','b',0,1)"}));
        TContactinfoForm form;
        form.FormActivate();
        form.Edit3->setText("13800138000");
        form.cxDateEdit4->setText("1985-06-30");
        form.CheckBox1->click();
        form.Button1Click();
        const QStringList tasks = keptTasks();
        QCOMPARE(tasks.size(), 1);
        // The task's recipient is the contact's own number, not one of the staged ones.
        QVERIFY2(tasks[0].startsWith("13800138000|"), qPrintable(tasks[0])); // the task had its own number
        QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 2);
        // Both staged rows are still there afterwards, ordered by phone for a stable comparison.
        QCOMPARE(QueryString("select group_concat(phone) from (select phone from tempMobileAll order by phone)"),
                 QString("02122222222,13311111111"));
    }

    // The user page shows the active fields of the general view in its
    // column order; the others stay hidden. The extension fields take part
    // once the extension ran.
    void userPage()
    {
        // The extension runs before the fields are turned on, so the extension fields join the
        // user page.
        QVERIFY(ContactModel::ExtendUserFields());
        // Positions 30, 35 and 40 give the order of the three visible fields; txtUserDef2 is in
        // the view with visible 0.
        QVERIFY(execAll({"update DefineField set isactive=1 where fieldid in (1, 8, 35, 2)",
                         "update DefineField set ShowName='客户等级' where fieldid=1",
                         "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values"
                         " (66,'txtUserDef1','客户等级',40,1),(66,'dateUserDef2','入职',30,1),"
                         " (66,'dateUserDef4','续约',35,1),(66,'txtUserDef2','备用',41,0)"}));
        TContactinfoForm form;
        // The extension gives the window 28 extra controls, built before FormActivate.
        QCOMPARE(form.ExtraControls.size(), 28);
        form.FormActivate();
        QWidget *renewal = form.ExtraControls.at(15);
        // Fields are laid out in column order 30px apart: tops 14, 44 and 74.
        QCOMPARE(form.cxDateEdit2->geometry().top(), 14);
        QCOMPARE(renewal->geometry().top(), 44);
        QCOMPARE(form.Edit14->geometry().top(), 74);
        // The reminder box sits beside the first date, on its row.
        QCOMPARE(form.CheckBox10->geometry().topLeft(), QPoint(260, 14));
        QCOMPARE(form.Label7->text(), QString("客户等级"));
        QVERIFY(!form.Edit14->isHidden() && !renewal->isHidden() && !form.CheckBox10->isHidden());
        // Controls of fields that are inactive or not visible in the view stay hidden.
        QVERIFY(form.Edit15->isHidden() && form.cxDateEdit1->isHidden() && form.ExtraControls.at(16)->isHidden());

        form.Edit3->setText("13800138000");
        form.Edit14->setText("VIP");
        static_cast<TDateBox *>(renewal)->setText("2027-03-01");
        form.Button1Click();
        // The empty numUserDef4 is stored as 0, as on any add.
        QCOMPARE(contacts("txtUserDef1, dateUserDef4, numUserDef4"), QStringList{"VIP|2027-03-01|0"});
    }

private:
    // Recreated in init and destroyed in cleanup, once per test.
    std::unique_ptr<ProgramFolder> m_folder;
    // The dialogs seen, one string each, in the order they opened.
    QStringList m_dialogs;
    // Years wanted per dialog caption; a caption missing here keeps the dialog's own choice.
    QHash<QString, int> m_years;
    bool m_acceptDialog = true;
};

QTEST_MAIN(TestContactRecord)
#include "tst_contactrecord.moc"
