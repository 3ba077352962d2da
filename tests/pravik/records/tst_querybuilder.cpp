// The advanced search: conditions built as text with bound values, the rows
// they select, the refused conditions, and the window's list handling in
// record and contact mode.
#include <QSqlError>
#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "messagebox.h"
#include "programfolder.h"
#include "records/querybuilder.h"
#include "widgets/modalwindows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QTest>

using namespace QueryBuilder;
using Rows = QList<Row>;
using Ids = QList<int>;

// Registering Row as a metatype is what lets QTest::addColumn<Row> and QFETCH carry whole
// condition rows through the data-driven tests below.
Q_DECLARE_METATYPE(Row)

namespace {

// Each entry is caption, column, then a type tag. The expected texts below show how each tag
// changes the SQL: the empty tag is plain text, "n" is cast to text for 包含, "d" is wrapped in
// date(), and "b" in coalesce(...,0).
const QList<Field> ContactTestFields = {
    {QStringLiteral("姓名"), QStringLiteral("ContactName"), QString()},
    {QStringLiteral("数字1"), QStringLiteral("numUserDef1"), QStringLiteral("n")},
    {QStringLiteral("生日"), QStringLiteral("Birthday"), QStringLiteral("d")},
    {QStringLiteral("是否1"), QStringLiteral("boolUserDef1"), QStringLiteral("b")},
};

// The rows are picked for edge cases. They include a quote in O'Brien, a literal % in 50%折扣 next
// to the look-alike 50元, a time part on contact 2's birthday, and nulls on contact 3. Recipient
// errorCode values are null, '' and 'E1', so only batch 5 counts as undelivered.
const QStringList Fixture = {
    "insert into TableContacts (ContactID, ContactName, numUserDef1, Birthday, boolUserDef1) values "
    "(1,'张三',5,'1990-05-01',1),(2,'O''Brien',10,'1985-01-02 00:00:00',0),(3,'50%折扣',15,null,null),"
    "(4,'50元',20,'1990-05-02',0)",
    // Sent batches around the day 2024-03-04; 5 is not delivered, 6 is a draft.
    "insert into tSMSLists (SMSId, SMSType, SMSContent, Sendtime, FixedTime, SMSCount, SMSErrCount) values "
    "(1,1,'早安','2024-03-03 23:59:59',null,2,0),(2,1,'午安','2024-03-04 00:00:00','2024-03-04 12:00:00',3,1),"
    "(3,1,'晚安','2024-03-04 23:59:59',null,2,1),(4,1,'早安 O''Neil','2024-03-05 00:00:00','2024-03-06 08:00:00',1,0),"
    "(5,1,'早安','2024-03-04 10:00:00',null,1,1),(6,0,'草稿','2024-03-04 10:00:00',null,1,0)",
    "insert into tSMSListsChild (smsId, contactName, phone, Company, errorCode) values "
    "(1,'张三','13900000001','甲公司',null),(2,'李四','13900000002','乙公司',''),(3,'张三','13900000003',null,null),"
    "(4,'王五','13900000004',null,null),(5,'张三','13900000005',null,'E1')",
};

// Builds a Row in its aggregate order: connector, field, operator, value. The connector defaults
// to empty because the first row of a list has none.
Row row(const QString &field, const QString &op, const QString &value, const QString &connector = QString())
{
    return {connector, field, op, value};
}

// The caller's prefix is followed by where.text, then " order by 1", so ids come back sorted and
// compare directly with the expected lists.
Ids select(const QString &sql, const SqlCondition &where)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare(sql + where.text + QStringLiteral(" order by 1"));
    // Values are bound positionally in list order, so they must line up with the '?' marks in
    // where.text.
    for (const QVariant &v : where.values)
        q.addBindValue(v);
    Ids ids;
    if (!q.exec()) {
        qWarning() << q.lastError().text() << where.text;
        // A failed query returns {-1} rather than an empty list, so it can never pass for an
        // expected Ids{}.
        return {-1};
    }
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

// The prefix ends in "and ", so the condition text must never be empty. CombinedSentCondition({})
// still has to yield valid SQL. Type-0 batch 6 and undelivered batch 5 are always excluded here.
Ids sentIds(const SqlCondition &where)
{
    // The sent list's own condition: batches with a delivered recipient.
    return select(QStringLiteral("select smsid from tSMSLists where smstype=1 and smsid in (select smsid from "
                                 "tSMSListsChild where errorcode is null or errorcode='') and "),
                  where);
}

Ids contactIds(const SqlCondition &where)
{
    return select(QStringLiteral("select ContactID from TableContacts where "), where);
}

} // namespace

class TestQueryBuilder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void contactConditions_data();
    void contactConditions();
    void sentConditions_data();
    void sentConditions();
    void joining();
    void refused_data();
    void refused();
    void windowRows();
    void recordQuery();
    void failingQueryKeepsWindowOpen();
    void fieldsFollowTheList();
    void contactSearch();

private:
    // A fresh ProgramFolder is made for each test function in init and dropped in cleanup, so the
    // fixture rows never carry over between tests.
    std::unique_ptr<ProgramFolder> m_folder;
};

void TestQueryBuilder::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->ok());
    QVERIFY(execAll(Fixture));
    // Clears any window answers queued by an earlier test, so a stale callback cannot run in this
    // one.
    ModalStandIn::clear();
}

void TestQueryBuilder::cleanup()
{
    ModalStandIn::clear();
    m_folder.reset();
}

void TestQueryBuilder::contactConditions_data()
{
    QTest::addColumn<Row>("r");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<Ids>("ids");
    // The backslash is the LIKE escape character, which lets a literal % or _ in the user's value
    // match only itself.
    const QString like = QStringLiteral(" like ? escape '\\'");
    QTest::newRow("text = with quote") << row("姓名", "等于", "O'Brien") << "(ContactName=?)"
                                       << QVariantList{"O'Brien"} << Ids{2};
    // The value "50%" becomes "%50\\%%": it is wrapped in % and its own % is escaped. So it
    // matches 50%折扣 (3) but not 50元 (4).
    QTest::newRow("text like with %") << row("姓名", "包含", "50%") << "(ContactName" + like + ")"
                                      << QVariantList{"%50\\%%"} << Ids{3};
    QTest::newRow("text <>") << row("姓名", "不等于", "张三") << "(ContactName<>?)" << QVariantList{"张三"}
                             << Ids{2, 3, 4};
    // The value is bound as a number, not text: counts 15 and 20 exceed 10, giving contacts 3 and
    // 4.
    QTest::newRow("number >") << row("数字1", "大于", "10") << "(numUserDef1>?)" << QVariantList{10} << Ids{3, 4};
    QTest::newRow("number <") << row("数字1", "小于", "10") << "(numUserDef1<?)" << QVariantList{10} << Ids{1};
    QTest::newRow("number =") << row("数字1", "等于", "15") << "(numUserDef1=?)" << QVariantList{15} << Ids{3};
    QTest::newRow("number >=") << row("数字1", "大于或等于", "10") << "(numUserDef1>=?)" << QVariantList{10}
                               << Ids{2, 3, 4};
    // A fractional value binds as the double 10.5, so counts 5 and 10 qualify.
    QTest::newRow("number <=") << row("数字1", "小于或等于", "10.5") << "(numUserDef1<=?)"
                               << QVariantList{10.5} << Ids{1, 2};
    QTest::newRow("number <>") << row("数字1", "不等于", "10") << "(numUserDef1<>?)" << QVariantList{10}
                               << Ids{1, 3, 4};
    // 包含 on a number casts it to text first. Of 5, 10, 15 and 20, only 10 and 15 contain "1".
    QTest::newRow("number like") << row("数字1", "包含", "1") << "(cast(numUserDef1 as text)" + like + ")"
                                 << QVariantList{"%1%"} << Ids{2, 3};
    // date() drops the time part of '1985-01-02 00:00:00', so the plain day matches contact 2.
    QTest::newRow("date =") << row("生日", "等于", "1985-01-02") << "(date(Birthday)=?)"
                            << QVariantList{"1985-01-02"} << Ids{2};
    // Contact 3's null birthday is excluded by the comparison, leaving only 1990-05-02.
    QTest::newRow("date >") << row("生日", "大于", "1990-05-01") << "(date(Birthday)>?)"
                            << QVariantList{"1990-05-01"} << Ids{4};
    // 否 binds as 0, and coalesce turns contact 3's null into 0, so it matches too.
    QTest::newRow("no") << row("是否1", "等于", "否") << "(coalesce(boolUserDef1,0)=?)" << QVariantList{0}
                        << Ids{2, 3, 4};
}

// Checks all three results: the generated text, the bound values in order, and the rows those
// select from the fixture.
void TestQueryBuilder::contactConditions()
{
    QFETCH(Row, r);
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(Ids, ids);
    SqlCondition c;
    QVERIFY(BuildContactCondition({r}, ContactTestFields, &c));
    QCOMPARE(c.text, text);
    QCOMPARE(c.values, values);
    QCOMPARE(contactIds(c), ids);
}

void TestQueryBuilder::sentConditions_data()
{
    QTest::addColumn<Row>("r");
    QTest::addColumn<Ids>("ids");
    // Both ends of 2024-03-04 belong to that day.
    QTest::newRow("day >") << row("发送时间", "大于", "2024-03-04") << Ids{4};
    QTest::newRow("day <") << row("发送时间", "小于", "2024-03-04") << Ids{1};
    QTest::newRow("day =") << row("发送时间", "等于", "2024-03-04") << Ids{2, 3};
    QTest::newRow("day like") << row("发送时间", "包含", "2024-03-04") << Ids{2, 3};
    QTest::newRow("day <>") << row("发送时间", "不等于", "2024-03-04") << Ids{1, 4};
    QTest::newRow("day >=") << row("发送时间", "大于或等于", "2024-03-04") << Ids{2, 3, 4};
    QTest::newRow("day <=") << row("发送时间", "小于或等于", "2024-03-04") << Ids{1, 2, 3};
    // Batches 1 and 3 have a null FixedTime, which <> does not match, and batch 2's is on the day,
    // so only batch 4 remains.
    QTest::newRow("fixed time <>") << row("定时发送时间", "不等于", "2024-03-04") << Ids{4};
    // The expected ids fit SMSCount minus SMSErrCount equal to 2: batch 1 is 2-0 and batch 2 is
    // 3-1. Batch 3 (2-1) does not qualify.
    QTest::newRow("count like is =") << row("发送条数", "包含", "2") << Ids{1, 2};
    QTest::newRow("content with quote") << row("短信内容", "包含", "O'Neil") << Ids{4};
    // A bare % is escaped, so it only matches content holding a real percent sign, and the fixture
    // has none.
    QTest::newRow("content %") << row("短信内容", "包含", "%") << Ids{};
    // 张三 receives batches 1, 3 and 5, but the sent list's delivered filter removes batch 5.
    QTest::newRow("recipient name") << row("姓名", "等于", "张三") << Ids{1, 3};
    QTest::newRow("recipient company") << row("公司名称", "包含", "乙") << Ids{2};
}

void TestQueryBuilder::sentConditions()
{
    QFETCH(Row, r);
    QFETCH(Ids, ids);
    RecordCondition c;
    QVERIFY(BuildRecordCondition(QStringLiteral("smssucess"), {r}, &c));
    // The '?' marks across both groups must equal the bound values, or positional binding in
    // select would misalign.
    QCOMPARE(c.record.text.count('?') + c.recipients.text.count('?'),
             int(c.record.values.size() + c.recipients.values.size()));
    QCOMPARE(sentIds(CombinedSentCondition(c)), ids);
}

void TestQueryBuilder::joining()
{
    // Contact mode: "and" binds before "or", in row order.
    SqlCondition contact;
    QVERIFY(BuildContactCondition({row("姓名", "包含", "50"), row("数字1", "等于", "20", "并且"),
                                   row("姓名", "等于", "张三", "或者")},
                                  ContactTestFields, &contact));
    // Connectors become bare and/or with no spaces. SQL precedence then reads this as (name like
    // 50 and count=20) or name=张三, which selects contacts 4 and 1.
    QCOMPARE(contact.text, QString("(ContactName like ? escape '\\')and(numUserDef1=?)or(ContactName=?)"));
    QCOMPARE(contactIds(contact), (Ids{1, 4}));

    // Sent list: the name goes to the recipient group, the content stays in
    // the record group, and the two groups are joined by "and".
    RecordCondition sent;
    QVERIFY(BuildRecordCondition(QStringLiteral("smssucess"),
                                 {row("短信内容", "等于", "晚安"), row("姓名", "等于", "王五", "或者")}, &sent));
    // The 或者 on the name row does not join the two groups. Content 晚安 is batch 3 and 王五 is batch
    // 4, so "and" between the groups leaves nothing.
    QCOMPARE(sent.record.text, QString("(smscontent=?)"));
    QCOMPARE(sent.recipients.text, QString("(ContactName=?)"));
    QCOMPARE(sentIds(CombinedSentCondition(sent)), Ids{});
    // An empty condition leaves every delivered sent batch, 1 through 4.
    QCOMPARE(sentIds(CombinedSentCondition({})), (Ids{1, 2, 3, 4}));

    // Within one group "or" joins.
    QVERIFY(BuildRecordCondition(QStringLiteral("smssucess"),
                                 {row("短信内容", "等于", "晚安"), row("发送条数", "等于", "1", "或者")}, &sent));
    // Both rows stay in the record group, so "or" applies: 晚安 is batch 3, and a count of 1 covers
    // batches 3 and 4.
    QCOMPARE(sentIds(CombinedSentCondition(sent)), (Ids{3, 4}));
}

void TestQueryBuilder::refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Row>("r");
    QTest::addColumn<QString>("message");
    // "contact" uses the test's contact fields; any other kind names the record list passed to
    // BuildRecordCondition.
    QTest::newRow("not a number") << "contact" << row("数字1", "大于", "abc") << "查询内容必须是数字";
    QTest::newRow("count not a number") << "smssucess" << row("发送条数", "等于", "2条") << "查询内容必须是数字";
    QTest::newRow("not a date") << "smssucess" << row("发送时间", "等于", "2024-13-01")
                                << "查询内容必须是日期(年-月-日)";
    // A value of only spaces counts as empty.
    QTest::newRow("empty value") << "contact" << row("姓名", "等于", "  ") << "请定义条件";
    QTest::newRow("unknown contact field") << "contact" << row("密码", "等于", "1") << "查询字段不存在";
    // 发送条数 belongs to the sent list, so the receive list does not know it.
    QTest::newRow("field of another list") << "receive" << row("发送条数", "等于", "1") << "查询字段不存在";
    QTest::newRow("no operator") << "receive" << row("短信内容", "像", "a") << "请选择查询条件";
}

void TestQueryBuilder::refused()
{
    QFETCH(QString, kind);
    QFETCH(Row, r);
    QFETCH(QString, message);
    QString error;
    // The first row is always valid, so each refusal must come from the second row, not the first.
    const Rows rows{row("姓名", "等于", "张三"), r};
    if (kind == QLatin1String("contact")) {
        SqlCondition c{QStringLiteral("keep"), {}};
        QVERIFY(!BuildContactCondition(rows, ContactTestFields, &c, &error));
        // On refusal the output keeps its old text, and for records stays empty. A partial
        // condition is never handed back.
        QCOMPARE(c.text, QString("keep"));
    } else {
        RecordCondition c;
        QVERIFY(!BuildRecordCondition(kind, rows, &c, &error));
        QVERIFY(c.record.isEmpty());
    }
    QCOMPARE(error, message);
}

void TestQueryBuilder::windowRows()
{
    Tsendhisselectform w(QStringLiteral("smssucess"), {QStringLiteral("短信内容"), QStringLiteral("发送时间"),
                                                       QStringLiteral("发送条数"), QStringLiteral("未知")});
    // The list's known columns, then the recipients' fields of the sent list.
    QCOMPARE(w.ComboBox1->count(), 6);

    // A date field with no date chosen: refused, nothing added.
    w.Edit1->setText(QStringLiteral("leftover"));
    w.ComboBox1->setCurrentText(QStringLiteral("发送时间"));
    // With the date editor active, the leftover Edit1 text is ignored, so no date means no
    // condition.
    QCOMPARE(w.CurrentEditor(), Tsendhisselectform::Editor::Date);
    m_folder->takeMessages();
    w.Button4Click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"请定义条件"});
    QCOMPARE(w.ListView1->topLevelItemCount(), 0);

    // Once a date is chosen the same click adds the first row.
    w.cxDateEdit1->setDate(QDate(2024, 3, 4));
    w.Button4Click();
    w.ComboBox1->setCurrentText(QStringLiteral("发送条数"));
    w.Edit1->setText(QStringLiteral("x"));
    w.Button4Click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"查询内容必须是数字"});
    w.Edit1->setText(QStringLiteral("2"));
    // RadioButton2 gives the next row the connector 或者, as shown in column 0 of row 1.
    // RadioButton1 restores the other choice for the third row.
    w.RadioButton2->setChecked(true);
    w.Button4Click();
    w.ComboBox1->setCurrentText(QStringLiteral("短信内容"));
    w.Edit1->setText(QStringLiteral("早安"));
    w.RadioButton1->setChecked(true);
    w.Button4Click();
    QCOMPARE(w.Rows().size(), 3);
    QCOMPARE(w.ListView1->topLevelItem(1)->text(0), QString("或者"));
    // Column 3 holds the value, column 1 the field and column 0 the connector.
    QCOMPARE(w.ListView1->topLevelItem(2)->text(3), QString("早安"));

    // Deleting the first row leaves the second first, without connector.
    w.ListView1->topLevelItem(0)->setSelected(true);
    // Button5 deletes the selected row, and the new first row loses its connector so the list
    // still starts cleanly.
    w.Button5Click();
    QCOMPARE(w.Rows().size(), 2);
    QCOMPARE(w.Rows().first().connector, QString());
    QCOMPARE(w.ListView1->topLevelItem(0)->text(0), QString());
    QCOMPARE(w.ListView1->topLevelItem(0)->text(1), QString("发送条数"));

    // Button1 clears every row.
    w.Button1Click();
    QCOMPARE(w.ListView1->topLevelItemCount(), 0);
    QVERIFY(w.Rows().isEmpty());
}

void TestQueryBuilder::recordQuery()
{
    // RunRecordQuery reads the list kind from this global, so it is set before the window is
    // opened.
    RecordListKind = QStringLiteral("smssucess");
    // The callback runs in place of the modal window, and its return value is taken as the
    // window's result.
    ModalStandIn::answer<Tsendhisselectform>([](Tsendhisselectform &wRef) {
        auto *w = &wRef;
        // No rows: the condition being edited is the query.
        w->ComboBox1->setCurrentText(QStringLiteral("姓名"));
        w->ComboBox2->setCurrentText(QStringLiteral("等于"));
        // The surrounding spaces are trimmed, so the bound value is exactly 张三, as checked below.
        w->Edit1->setText(QStringLiteral(" 张三 "));
        w->Button3Click();
        return w->result();
    });
    SqlCondition out;
    QVERIFY(RunRecordQuery(nullptr, &out));
    QCOMPARE(sentIds(out), (Ids{1, 3}));

    SqlCondition record, recipients;
    // The same queued answer also serves this second call. Split outputs give the record part as
    // "1=1" when no record condition was entered.
    QVERIFY(RunRecordQuery(nullptr, &record, &recipients));
    QCOMPARE(record.text, QString("1=1"));
    QCOMPARE(recipients.text, QString("(ContactName=?)"));
    QCOMPARE(recipients.values, QVariantList{"张三"});

    // An empty value keeps the window open and gives nothing.
    ModalStandIn::answer<Tsendhisselectform>([](Tsendhisselectform &wRef) {
        auto *w = &wRef;
        // With no rows and no value, Button3 shows the message and leaves no result, so
        // RunRecordQuery returns false.
        w->Button3Click();
        return w->result();
    });
    m_folder->takeMessages();
    QVERIFY(!RunRecordQuery(nullptr, &out));
    QCOMPARE(m_folder->takeMessages(), QStringList{"请选择查询内容"});
}

void TestQueryBuilder::contactSearch()
{
    TselectFom chooser;
    chooser.FormShow();
    QStringList offered;
    // The callback first records the offered columns, then tries to search with no rows before
    // adding one.
    ModalStandIn::answer<Tsendhisselectform>([&](Tsendhisselectform &wRef) {
        auto *w = &wRef;
        for (const Field &f : w->Fields())
            offered << f.column;
        // In contact mode an empty row list is refused even when the editor holds a value, unlike
        // record mode.
        w->Button3Click(); // no rows in contact mode
        w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(QStringLiteral("姓名")));
        w->ComboBox2->setCurrentText(QStringLiteral("包含"));
        // A lone quote must be bound, not spliced into SQL; it matches only O'Brien (contact 2).
        w->Edit1->setText(QStringLiteral("'"));
        w->Button4Click();
        w->Button3Click();
        return w->result();
    });
    m_folder->takeMessages();
    // Button6 opens the window in contact mode, which also sets RecordListKind to "contact".
    chooser.Button6Click();
    QCOMPARE(RecordListKind, QString("contact"));
    QVERIFY(!offered.isEmpty());
    QVERIFY(offered.contains("ContactName"));
    QCOMPARE(m_folder->takeMessages(), QStringList{"请先添加条件"});
    QCOMPARE(chooser.ShownContactIds(), (QList<qint64>{2}));
}

// A query that fails says so and leaves the window open for another try.
void TestQueryBuilder::failingQueryKeepsWindowOpen()
{
    RecordListKind = QStringLiteral("smssucess");
    bool stillOpen = false;
    ModalStandIn::answer<Tsendhisselectform>([&stillOpen](Tsendhisselectform &wRef) {
        auto *w = &wRef;
        w->ComboBox1->setCurrentText(QStringLiteral("姓名"));
        w->ComboBox2->setCurrentText(QStringLiteral("等于"));
        w->Edit1->setText(QStringLiteral("张三"));
        w->Button3Click();
        // After the first, failing run, the window must still be open: its result is Rejected and
        // HasResult is unset.
        stillOpen = w->result() == QDialog::Rejected && !w->HasResult;
        w->Button3Click();
        return w->result();
    });
    m_folder->takeMessages();
    int calls = 0;
    SqlCondition out;
    // The last argument runs the query. Its first call returns false (1 > 1), which shows the
    // error; the second returns true and closes the window.
    QVERIFY(RunRecordQuery(nullptr, &out, nullptr, {}, [&calls](const SqlCondition &) { return ++calls > 1; }));
    QVERIFY(stillOpen);
    QCOMPARE(calls, 2);
    QCOMPARE(m_folder->takeMessages(), QStringList{"查询出错，请检查查询条件"});
}

// The sent list of faxes offers its own columns, then the recipients' fields.
void TestQueryBuilder::fieldsFollowTheList()
{
    // The list's own captions keep their given order, and the recipients' fields follow them.
    Tsendhisselectform w(QStringLiteral("smssucess"), {QStringLiteral("传真文件"), QStringLiteral("发送时间")});
    QStringList captions;
    for (int i = 0; i < w.ComboBox1->count(); ++i)
        captions << w.ComboBox1->itemText(i);
    QCOMPARE(captions, (QStringList{"传真文件", "发送时间", "联系电话", "姓名", "公司名称"}));
}

// Builds the test runner's main(), which runs every private slot with init and cleanup around each
// one.
QTEST_MAIN(TestQueryBuilder)
#include "tst_querybuilder.moc"
