// The interactive reply rules window: the condition rows it stores, naming,
// opening and deleting rules, the card-number texts, and a rule saved in the
// window and answered by the auto-reply engine against the gateway peer.
#include <QSqlRecord>
#include "data/appglobals.h"
#include "receive/autoreply.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "readback.h"
#include "send/recordwriter.h"
#include "records/replyrules.h"
#include "send/sendstate.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Drives the reply rules window (TReceive_Send) through its own slots and widgets, then checks the
// rows it leaves in SelectTerm and SelectSaveText and the message boxes it raises. The helpers add
// a condition row (add) or answer a modal dialog the window opens (saveAs, choose). They do this
// by registering a ModalStandIn handler before the call that opens the dialog. Each test gets a
// fresh ProgramFolder, and init seeds the grid-view and user-field tables, so SelectTerm starts
// empty. The last test saves two rules and runs AutoReplyEngine against a GatewayPeer started once
// for the whole case. TermColumns lists SelectTerm's columns in the order the data rows join them
// with '|'.
const QString TermColumns = "select fields, term, displayfields, sign, text, term1, term2 from SelectTerm ";

// Picks the field and the operator by their visible text, then calls AddCondition. A text the
// combo does not hold makes findText return -1, which leaves the combo with no current item; the
// "field no view knows" and "no operator" data rows reach AddCondition that way.
void add(TReceive_Send &w, const QString &label, const QString &op, const QString &value)
{
    w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(label));
    w.ComboBox2->setCurrentIndex(w.ComboBox2->findText(op));
    w.Edit1->setText(value);
    w.AddCondition();
}

// Saves the shown conditions under name through the name dialog.
void saveAs(TReceive_Send &w, const QString &name)
{
    // The handler has to be in place before SaveConditions, because the window opens the name
    // dialog inside that call. Any other dialog type is rejected, and returning d.result() passes
    // on whatever the OK click set.
    ModalStandIn::answer<QDialog>([name](QDialog &d) {
        auto *names = qobject_cast<TSqlName_F *>(&d);
        if (!names)
            return int(QDialog::Rejected);
        // The name is typed as the user would type it. saveOpenDelete passes " 规'则 " and expects
        // the rows filed under 规则, so trimming and dropping the apostrophe are left to the window.
        names->ComboBox1->setEditText(name);
        names->BtnOk->click();
        return d.result();
    });
    w.SaveConditions();
}

// Opens (or deletes) a rule through the chooser.
void choose(TReceive_Send &w, const QString &name, bool remove = false)
{
    ModalStandIn::answer<QDialog>([name, remove](QDialog &d) {
        auto *chooser = qobject_cast<TCreateSel_F *>(&d);
        if (!chooser)
            return int(QDialog::Rejected);
        // Makes the last row whose first column equals name current. When nothing matches, for
        // example with an empty name, this loop selects nothing, and a click on BtnDelete then
        // meets no selection.
        for (int r = 0; r < chooser->ADOQuery1->rowCount(); ++r)
            if (chooser->ADOQuery1->index(r, 0).data().toString() == name)
                chooser->DBGrid1->setCurrentIndex(chooser->ADOQuery1->index(r, 0));
        (remove ? chooser->BtnDelete : chooser->BtnOk)->click();
        return d.result();
    });
    w.OpenConditions();
}

} // namespace

// Runs one GatewayPeer for the whole case. Every test works on its own program folder and
// database.
class TestReplyRules : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    // Created in init and reset in cleanup, so no test sees another test's tables or temp.ini.
    std::unique_ptr<ProgramFolder> folder;

private slots:
    // The peer starts once, before any test, because only appliedByEngine needs it and it keeps
    // its transcript across the run.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        MsgBox::clearRecorded();
        // View 66 gives the window its field labels. DefineField row 3 is inactive, which is why
        // fieldLists finds no "不用". CoTel is in the view, yet addCondition expects it to be
        // refused.
        QVERIFY(execAll({
            "delete from tGridViewSetFields",
            "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition) values "
            "(66,'ContactName','姓名',1),(66,'Sex','性别',2),(66,'CoName','公司名称',3),(66,'CoTel','公司电话',4),"
            "(66,'Birthday','生日',5),(66,'numUserDef1','数字1',6),(66,'boolUserDef1','是否1',7)",
            "delete from DefineField",
            "insert into DefineField (fieldid, isactive, TableFieldName, ShowName) values "
            "(1,1,'numUserDef1','数字1'),(2,1,'boolUserDef1','是否1'),(3,0,'txtUserDef2','不用')",
        }));
    }
    void cleanup()
    {
        ModalStandIn::clear();
        folder.reset();
    }

    // ComboBox1 starts with the message text and ends with the last active user field. ComboBox3
    // holds the same fields without the message text, so it has one entry fewer.
    void fieldLists()
    {
        TReceive_Send w;
        QCOMPARE(w.ComboBox1->itemText(0), QString("短信内容"));
        QCOMPARE(w.ComboBox1->itemText(w.ComboBox1->count() - 1), QString("是否1"));
        QCOMPARE(w.ComboBox1->findText("不用"), -1);
        QCOMPARE(w.ComboBox3->count(), w.ComboBox1->count() - 1);
        QCOMPARE(w.ComboBox3->findText("短信内容"), -1);
        w.Memo1->setPlainText("您好");
        // InsertField appends the label in brackets after the memo's text: "您好" becomes "您好[姓名]".
        w.InsertField("姓名");
        QCOMPARE(w.Memo1->toPlainText(), QString("您好[姓名]"));
    }

    // The rows "添加" stores; every stored row is one the engine can run.
    void addCondition_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("row"); // fields|term|displayfields|sign|text|term1|term2; empty: none
        QTest::addColumn<QStringList>("messages");

        // The value " abc " is stored trimmed as "abc", and "包含" becomes " like ". Text and date
        // columns get a quote in term1 and term2, while the number and yes/no rows below get empty
        // ones.
        QTest::newRow("message text") << "短信内容" << "包含" << " abc " << "短信内容|包含|SMSContent| like |abc|'|'"
                                      << QStringList();
        QTest::newRow("text column") << "姓名" << "包含" << "王" << "姓名|包含|ContactName| like |王|'|'"
                                     << QStringList();
        QTest::newRow("number column, no quotes") << "数字1" << "大于" << "5" << "数字1|大于|numUserDef1| > |5||"
                                                  << QStringList();
        QTest::newRow("yes/no column") << "是否1" << "等于" << "1" << "是否1|等于|boolUserDef1| = |1||"
                                       << QStringList();
        QTest::newRow("date column") << "生日" << "小于" << "2000-01-01"
                                     << "生日|小于|Birthday| < |2000-01-01|'|'" << QStringList();
        // Apostrophes are stored as typed, not doubled. The quote-in-message row below does the
        // same for the message text.
        QTest::newRow("apostrophe kept") << "性别" << "不等于" << "O'Neil" << "性别|不等于|Sex| <> |O'Neil|'|'"
                                         << QStringList();
        QTest::newRow("quote in message text") << "短信内容" << "等于" << "it's" << "短信内容|等于|SMSContent| = |it's|'|'"
                                               << QStringList();
        // 公司电话 is in the grid view, but AddCondition refuses it with "请更换查询条件!" and stores
        // nothing.
        QTest::newRow("column the engine does not offer")
            << "公司电话" << "等于" << "1" << "" << QStringList{"请更换查询条件!"};
        // "首字符等于" wraps the column in left(...,1) and compares with " = ". The next row shows the
        // same for the message column.
        QTest::newRow("first character") << "姓名" << "首字符等于" << "王"
                                         << "姓名|首字符等于|left(ContactName,1)| = |王|'|'" << QStringList();
        QTest::newRow("first character of the message")
            << "短信内容" << "首字符等于" << "A" << "短信内容|首字符等于|left(SMSContent,1)| = |A|'|'" << QStringList();
        // 市 is not in ComboBox1, so nothing is selected: no row is stored and no message is shown.
        QTest::newRow("field no view knows") << "市" << "等于" << "北京" << "" << QStringList();
        // A value of spaces counts as blank, just as an empty operator does in the row after it.
        QTest::newRow("blank value") << "姓名" << "等于" << "  " << "" << QStringList{"请选择查询条件！"};
        QTest::newRow("no operator") << "姓名" << "" << "a" << "" << QStringList{"请选择查询条件！"};
    }
    void addCondition()
    {
        QFETCH(QString, label);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, row);
        QFETCH(QStringList, messages);
        TReceive_Send w;
        add(w, label, op, value);
        QCOMPARE(folder->takeMessages(), messages);
        // Rows whose name is null form the working set: conditions not yet saved under any rule.
        QCOMPARE(rows(TermColumns + "where name is null", '|'), row.isEmpty() ? QStringList() : QStringList{row});
        QCOMPARE(w.ADOQuery1->rowCount(), row.isEmpty() ? 0 : 1);
        QSqlQuery q(DataModule1->ADOConnection1());
        // Every row in SelectTerm must be accepted by AppendRuleCondition, which builds a where
        // clause and its parameters from it. When add stored nothing, the loop has no rows to
        // check.
        QVERIFY(q.exec("select ConnectSign, displayfields, sign, text, term1, term2 from SelectTerm"));
        while (q.next()) {
            QString where;
            QList<QVariant> params;
            QVERIFY(AppendRuleCondition(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), &where,
                                        &params));
        }
    }

    // Both delete slots warn when the set is empty. With three rows but no row clicked,
    // DeleteCondition asks for a selection instead of deleting.
    void deleteConditions()
    {
        TReceive_Send w;
        w.DeleteCondition();
        w.DeleteAllConditions();
        QCOMPARE(folder->takeMessages(), QStringList({"查询条件已经为空！", "查询条件已经为空！"}));
        add(w, "姓名", "等于", "a");
        add(w, "姓名", "等于", "b");
        add(w, "姓名", "等于", "c");
        w.DeleteCondition();
        QCOMPARE(folder->takeMessages(), QStringList{"请选择要删除的数据！"});
        // Sets the current index and emits clicked together, as a user's click would. Deleting
        // then removes b only.
        const QModelIndex second = w.ADOQuery1->index(1, 0);
        w.DBGrid1->setCurrentIndex(second);
        emit w.DBGrid1->clicked(second);
        w.DeleteCondition();
        QCOMPARE(rows("select text from SelectTerm", '|'), QStringList({"a", "c"}));
        w.DeleteAllConditions();
        QCOMPARE(rows("select count(*) from SelectTerm", '|'), QStringList{"0"});
        // Deleting all also resets the field combo and the value edit.
        QCOMPARE(w.ComboBox1->currentIndex(), -1);
        QVERIFY(w.Edit1->text().isEmpty());
    }

    // The message text is checked before the conditions, and blank text counts as missing. First
    // call: text "t", no condition, so "没有查询条件！". Second call: "  ", so "请输入短信内容！". Third call: a
    // condition, but still "  ", so "请输入短信内容！" again.
    void saveChecks()
    {
        TReceive_Send w;
        w.Memo1->setPlainText("t");
        w.SaveConditions();
        w.Memo1->setPlainText("  ");
        w.SaveConditions();
        add(w, "姓名", "等于", "a");
        w.SaveConditions();
        QCOMPARE(folder->takeMessages(), QStringList({"没有查询条件！", "请输入短信内容！", "请输入短信内容！"}));
    }

    // Naming, replacing, extending, renaming and deleting rules.
    void saveOpenDelete()
    {
        // Saving under a new name stamps the working rows with that name and stores the memo in
        // SelectSaveText. It then clears the grid and the memo.
        TReceive_Send w;
        add(w, "姓名", "等于", "a");
        add(w, "短信内容", "包含", "b");
        w.Memo1->setPlainText("回复'[姓名]'");
        saveAs(w, " 规'则 ");
        // The rule name is trimmed and loses its apostrophe, while the reply text keeps its
        // quotes.
        QCOMPARE(rows("select name, text from SelectTerm order by ID", '|'), QStringList({"规则|a", "规则|b"}));
        QCOMPARE(rows("select name, text from SelectSaveText", '|'), QStringList{"规则|回复'[姓名]'"});
        QCOMPARE(w.ADOQuery1->rowCount(), 0);
        QVERIFY(w.Memo1->toPlainText().isEmpty());

        // The same name again, the rule not opened: cancel keeps it, OK replaces it.
        add(w, "姓名", "等于", "c");
        w.Memo1->setPlainText("二");
        // The scripted answer goes to the overwrite question that saveAs raises. Cancel leaves row
        // c unnamed, which ifnull shows as "-".
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        saveAs(w, "规则");
        QCOMPARE(rows("select ifnull(name,'-'), text from SelectTerm order by ID", '|'),
                 QStringList({"规则|a", "规则|b", "-|c"}));
        // OK replaces the rule's old rows and its text with the working set, so only c and "二"
        // remain.
        MsgBox::scriptAnswers({MsgBox::IdOk});
        saveAs(w, "规则");
        QCOMPARE(folder->takeMessages(), QStringList({"已经存在，是否覆盖原有名称？", "已经存在，是否覆盖原有名称？"}));
        QCOMPARE(rows("select name, text from SelectTerm order by ID", '|'), QStringList{"规则|c"});
        QCOMPARE(rows("select name, text from SelectSaveText", '|'), QStringList{"规则|二"});

        // Opened, then a condition added and saved under its name: the rule gains it.
        choose(w, "规则");
        // Opening a rule sets OpenedRuleName, loads its text and rows, and writes its name to
        // temp.ini under SelectName/temp.
        QCOMPARE(w.OpenedRuleName, QString("规则"));
        QCOMPARE(w.Memo1->toPlainText(), QString("二"));
        QCOMPARE(w.ADOQuery1->rowCount(), 1);
        QCOMPARE(ReadIniValue("SelectName", "temp", folder->path("temp.ini")), QString("规则"));
        add(w, "姓名", "等于", "d");
        QCOMPARE(w.ADOQuery1->rowCount(), 1); // the working set
        QCOMPARE(w.OpenedRuleName, QString("规则"));
        // With the rule open, saving under its own name and answering OK appends the working rows
        // to the rule rather than replacing them. SelectSaveText keeps one row.
        MsgBox::scriptAnswers({MsgBox::IdOk});
        saveAs(w, "规则");
        QCOMPARE(rows("select name, text from SelectTerm order by ID", '|'), QStringList({"规则|c", "规则|d"}));
        QCOMPARE(rows("select count(*) from SelectSaveText", '|'), QStringList{"1"});

        // Opened, two conditions added, the second deleted, saved: the first stays in the rule.
        choose(w, "规则");
        add(w, "姓名", "等于", "e");
        add(w, "姓名", "等于", "f");
        QCOMPARE(w.ADOQuery1->rowCount(), 2);
        const QModelIndex f = w.ADOQuery1->index(1, 0);
        w.DBGrid1->setCurrentIndex(f);
        emit w.DBGrid1->clicked(f);
        // Deletes f from the working set, so e is the only row left there to join the rule.
        w.DeleteCondition();
        QCOMPARE(w.ADOQuery1->rowCount(), 1); // still the working set
        QCOMPARE(w.ADOQuery1->index(0, 2).data().toString(), QString("e"));
        MsgBox::scriptAnswers({MsgBox::IdOk});
        saveAs(w, "规则");
        QCOMPARE(rows("select name, text from SelectTerm order by ID", '|'),
                 QStringList({"规则|c", "规则|d", "规则|e"}));
        // Deleting in the opened rule's rows keeps showing the rule.
        choose(w, "规则");
        // After reopening, the grid shows the rule's rows c, d and e. Deleting index 1 removes d,
        // and the grid keeps showing the remaining two rule rows.
        const QModelIndex d = w.ADOQuery1->index(1, 0);
        w.DBGrid1->setCurrentIndex(d);
        emit w.DBGrid1->clicked(d);
        w.DeleteCondition();
        QCOMPARE(w.ADOQuery1->rowCount(), 2);
        QCOMPARE(rows("select text from SelectTerm order by ID", '|'), QStringList({"c", "e"}));

        // Opened and saved under a new name: renamed.
        choose(w, "规则");
        // Saving an opened rule under a new name moves all its rows and its text to that name.
        saveAs(w, "新名");
        QCOMPARE(rows("select distinct name from SelectTerm", '|'), QStringList{"新名"});
        QCOMPARE(rows("select name, text from SelectSaveText", '|'), QStringList{"新名|二"});

        // Deleting the opened rule in the chooser returns to the working set.
        choose(w, "新名");
        // The chooser's delete asks for confirmation. Deleting the rule that is open also clears
        // OpenedRuleName and the memo.
        MsgBox::scriptAnswers({MsgBox::IdOk});
        choose(w, "新名", true);
        QCOMPARE(rows("select count(*) from SelectTerm", '|'), QStringList{"0"});
        QCOMPARE(rows("select count(*) from SelectSaveText", '|'), QStringList{"0"});
        QVERIFY(w.OpenedRuleName.isEmpty());
        QVERIFY(w.Memo1->toPlainText().isEmpty());
        // An empty name selects no row, so the chooser warns that nothing was chosen.
        choose(w, "", true);
        QCOMPARE(folder->takeMessages().last(), QString("请选择要删除的条件！"));
    }

    // The name dialog opens wide enough to show its caption beside the
    // window manager's buttons, with its caption, field and button.
    void nameDialogShowsItsCaption()
    {
        TReceive_Send w;
        add(w, "姓名", "等于", "张三");
        w.Memo1->setPlainText("您好");
        int width = 0;
        QStringList hidden;
        // This handler fires only for TSqlName_F. It measures the dialog while it is shown, then
        // rejects, so nothing is saved.
        ModalStandIn::answer<TSqlName_F>([&](TSqlName_F &names) {
            width = names.width();
            QLabel *caption = names.findChild<QLabel *>();
            if (!caption || !caption->isVisible() || caption->text() != "条件名称")
                hidden << "条件名称";
            for (QWidget *control : {static_cast<QWidget *>(names.ComboBox1), static_cast<QWidget *>(names.BtnOk)})
                if (!control->isVisible() || control->width() < control->minimumSizeHint().width())
                    hidden << control->objectName();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(w.BtnSave, Qt::LeftButton);
        QCOMPARE(ModalStandIn::opened(), QStringList{"TSqlName_F"});
        QCOMPARE(hidden, QStringList());
        QFont title = QApplication::font();
        title.setBold(true);
        // The dialog needs at least the width of the bold title text plus 150 pixels left for the
        // window manager's buttons.
        QVERIFY2(width >= QFontMetrics(title).horizontalAdvance("查询名称") + 150, qPrintable(QString::number(width)));
    }

    // A working set of 600 conditions, more than the grid reads at once:
    // saved over a rule of that name, every one of them joins the rule;
    // "全部删除" deletes every one.
    void longWorkingSet()
    {
        // Seeds a saved rule 规则 with one row, 旧, and 600 unnamed rows a1…a600, generated by the
        // recursive query.
        QVERIFY(execAll({"insert into SelectTerm (ConnectSign,fields,displayfields,term,sign,term1,[text],term2,name) "
                         "values ('and','姓名','ContactName','等于',' = ','''','旧','''','规则')",
                         "insert into SelectSaveText (name,[text]) values ('规则','旧')",
                         "with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                         "insert into SelectTerm (ConnectSign,fields,displayfields,term,sign,term1,[text],term2) "
                         "select 'and','姓名','ContactName','等于',' = ','''','a'||i,'''' from n"}));
        TReceive_Send w;
        // A count of 600 shows the window reads the whole working set at construction, not only a
        // first batch.
        QCOMPARE(w.ADOQuery1->rowCount(), 600);
        w.Memo1->setPlainText("新");
        MsgBox::scriptAnswers({MsgBox::IdOk});
        ModalStandIn::answer<TSqlName_F>([](TSqlName_F &names) {
            names.ComboBox1->setEditText("规则");
            QTest::mouseClick(names.BtnOk, Qt::LeftButton);
            return names.result();
        });
        QTest::mouseClick(w.BtnSave, Qt::LeftButton);
        QCOMPARE(folder->takeMessages(), QStringList{"已经存在，是否覆盖原有名称？"});
        // All 600 rows now carry the name, and the old row 旧 is gone. min and max compare as text:
        // "a1" sorts first, and "a99" sorts after "a600" because '9' is greater than '6'.
        QCOMPARE(rows("select count(*), min(text), max(text) from SelectTerm where name='规则'", '|'),
                 QStringList{"600|a1|a99"});
        QCOMPARE(rows("select count(*) from SelectTerm where name is null", '|'), QStringList{"0"});

        choose(w, "规则");
        QCOMPARE(w.ADOQuery1->rowCount(), 600);
        // With the rule open, deleting all removes every one of its 600 rows.
        QTest::mouseClick(w.BtnDeleteAll, Qt::LeftButton);
        QCOMPARE(rows("select count(*) from SelectTerm", '|'), QStringList{"0"});
    }

    void cardTexts()
    {
        // Seeds the card-number text so the dialog can be checked to show the stored value.
        AddParamRows({"KahaoBuCunZai|旧|SysSet"});
        ModalStandIn::answer<QDialog>([](QDialog &d) {
            auto *content = qobject_cast<TFormContent *>(&d);
            if (!content)
                return int(QDialog::Rejected);
            // QCOMPARE returns void on failure, which the int-returning handler cannot do.
            // Wrapping it in a lambda that is called at once lets it compile there.
            [&] { QCOMPARE(content->Memo1->toPlainText(), QString("旧")); }();
            content->Memo1->setPlainText("卡号'不存在");
            // Quotes and SQL-like text must come back from GetParam exactly as typed.
            content->Memo2->setPlainText("密码'); drop table tParamSet; --");
            content->findChild<QPushButton *>("BtnOk")->click();
            return d.result();
        });
        TReceive_Send w;
        w.OtherTexts();
        QCOMPARE(GetParam("KahaoBuCunZai", "SysSet"), QString("卡号'不存在"));
        QCOMPARE(GetParam("MiMaoBuGou", "SysSet"), QString("密码'); drop table tParamSet; --"));
    }

    // Rules saved in the window, run by the auto-reply engine.
    void appliedByEngine()
    {
        // Points the gateway at the peer, sets a 70-character message length and non-HTTP mode,
        // and resets the record writer before any received message is saved.
        UseGatewayPeer(peer);
        SmsLength = 70;
        HttpMode = false;
        ResetRecordWriter();
        QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, Sex, ContactMobil1, txtUserDef1, "
                         "numUserDef1) values (1,'O''Neil','男','13900000001','it''s',2),"
                         "(2,'Bob','女','13900000002','C2',7),(3,'Ann','女','13900000003','C3',1)"}));
        {
            // The window is destroyed before the engine runs, so both rules are already saved.
            TReceive_Send w;
            add(w, "姓名", "等于", "O'Neil");
            add(w, "短信内容", "包含", "it's");
            w.Memo1->setPlainText("[姓名],收到'[性别]'");
            saveAs(w, "引号");
            add(w, "数字1", "大于", "5");
            add(w, "性别", "等于", "女");
            w.Memo1->setPlainText("多于五");
            saveAs(w, "数字");
            QCOMPARE(folder->takeMessages(), QStringList());
        }
        // Neither rule names the card column: the texts are no card numbers, the replies are filled
        // from the sender's contact.
        const QStringList received = {"13900000001|it's", "13900000001|its me", "13900000002|", "13900000003|x"};
        // Saves each line as a received record with RecordState 2, taking the phone from before
        // the '|' and the text from after it.
        for (const QString &m : received) {
            CurrentSmsRecord = TSMSLists();
            CurrentSmsRecord.MobilePhone = m.section('|', 0, 0);
            CurrentSmsRecord.SMSContent = m.section('|', 1);
            CurrentSmsRecord.SendTime = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
            CurrentSmsRecord.RecordState = 2;
            CurrentSmsRecord.MobileCount = 1;
            SaveSmsRecord(1, true, QString(), false);
        }
        // Rule 引号 matches only the first message: 13900000001 belongs to O'Neil, and "it's"
        // contains "it's", while "its me" does not. Rule 数字 matches Bob (numUserDef1 7, female)
        // and not Ann (1), so there are 2 replies.
        const TAutoReplyRun run = AutoReplyEngine();
        QCOMPARE(run.FailedRules, 0);
        QCOMPARE(run.Replies, 2);
        QStringList sent;
        // Fields 1 and 2 of each SENDSMS request are the number and the text. The reply fills [姓名]
        // and [性别] from the contact, and 男 appears as 先生.
        for (const GatewayPeer::Request &r : peer.transcript())
            if (r.word == "SENDSMS")
                sent << r.fields.value(1) + '|' + r.fields.value(2);
        QCOMPARE(sent, QStringList({"13900000001|O'Neil,收到'先生'", "13900000002|多于五"}));
    }
};

QTEST_MAIN(TestReplyRules)
#include "tst_replyrules.moc"
