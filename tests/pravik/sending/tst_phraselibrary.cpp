// The phrase library: groups kept by id whatever their names hold, phrases
// saved, listed, deleted and chosen, and a phrase put into a text box.
#include <QLabel>
#include "messagebox.h"
#include "sending/phraselibrary.h"
#include "programfolder.h"
#include "readback.h"
#include "widgets/modalwindows.h"
#include "sending/composewindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTest>

namespace {

// Every group as "id:parent:name", by id.
QStringList groupRows()
{
    QStringList rows;
    // Reads the table directly instead of going through PhraseLibrary, so the checks see what was
    // stored. Ordering by SMTEMPID gives the comparisons a fixed order.
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select SMTEMPID, SMTEMPPARID, SMTEMPNAME from SMTemplateGrp order by SMTEMPID");
    while (query.next())
        rows << query.value(0).toString() + ":" + query.value(1).toString() + ":" + query.value(2).toString();
    return rows;
}

// Every phrase as "group:text", by id.
QStringList phraseRows()
{
    return rows("select SMTMPGRPID, SMTMPCONT from SMTemplateCont order by SMTMPID");
}

// Column 1 of the grid model holds the phrase text, and column 2 holds the saved time (see
// savePhrase). Only column 1 is collected, one entry per listed phrase, in model order.
QStringList gridTexts(const TSmcontFom &window)
{
    QStringList texts;
    for (int r = 0; r < window.GridModel->rowCount(); ++r)
        texts << window.GridModel->index(r, 1).data().toString();
    return texts;
}

// Reads direct children only. Nested groups are reached by calling this on a child, as
// treeFromTable does to find A1 under A.
QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

} // namespace

// Each private slot is a Qt Test case, and the _data slots supply rows for the case of the same
// name. init runs before every case.
class TestPhraseLibrary : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Drops any scripted modal answers and message-box answers, so one case's leftover script
        // cannot answer another case's questions.
        ModalStandIn::clear();
        MsgBox::scriptAnswers({});
    }

    void groupNamesAreData_data();
    void groupNamesAreData();
    void sameNamedGroupsStayApart();
    void deleteGroup_data();
    void deleteGroup();
    void treeFromTable();
    void savePhrase_data();
    void savePhrase();
    void longPhraseShownAndChosenCut();
    void deletePhrase();
    void choose();
    void putPhrase_data();
    void putPhrase();
    void showPhraseLibrary();
};

void TestPhraseLibrary::groupNamesAreData_data()
{
    // The stored column is the name as it should read after saving. It is the same as the input
    // except in the last row, where the padding is trimmed to 节日.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("quote") << "O'Brien's" << "O'Brien's";
    // If this text were pasted into a statement, it would delete the bystander group. groupRows
    // below checks that the bystander is still there.
    QTest::newRow("statement text") << "x'); delete from SMTemplateGrp; --" << "x'); delete from SMTemplateGrp; --";
    QTest::newRow("spaces trimmed") << "  节日  " << "节日";
}

// Add through the name box, rename in the tree, delete from the menu: the
// name goes through as data, and a bystander group is never touched.
void TestPhraseLibrary::groupNamesAreData()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    ProgramFolder folder;
    // The bystander group exists before the window is built, so the tree already shows it as
    // CustomRoot's child 0. That is why the newly added group is looked up as child 1.
    const int bystander = PhraseLibrary::AddGroup("bystander");
    PhraseLibrary::AddPhrase(bystander, "keep me", QDateTime::currentDateTime());
    TSmcontFom window;

    window.Edit1->setText(name);
    // Button1Click adds a group from Edit1's text and then empties the box, as the next check
    // expects.
    window.Button1Click();
    QCOMPARE(window.Edit1->text(), QString());
    QTreeWidgetItem *node = window.CustomRoot->child(1);
    QVERIFY(node);
    QCOMPARE(node->text(0), stored);
    const int id = TSmcontFom::NodeId(node);
    QVERIFY(id > 100);
    // Both rows have parent 3. This holds both for AddGroup called with no parent and for the
    // window's add button, and Groups(CustomPhraseRoot) lists exactly these rows.
    QCOMPARE(groupRows(), QStringList({QString::number(bystander) + ":3:bystander",
                                       QString::number(id) + ":3:" + stored}));

    // Rename: a quoted name is stored; an empty one is refused and the old name stays.
    QVERIFY(window.RenameGroupNode(node, stored + "'2"));
    QCOMPARE(PhraseLibrary::Groups(CustomPhraseRoot).last().name, stored + "'2");
    // A name made only of spaces trims to empty and is refused. RenameGroupNode returns false, one
    // message is shown, and neither the node caption nor the stored row changes.
    QVERIFY(!window.RenameGroupNode(node, "   "));
    QCOMPARE(node->text(0), stored + "'2");
    QCOMPARE(PhraseLibrary::Groups(CustomPhraseRoot).last().name, stored + "'2");
    QCOMPARE(folder.takeMessages(), QStringList{"请添加自定义名称!"});
    // What the tree's editor commits is stored the same way.
    node->setText(0, " " + stored + "'3 ");
    QCOMPARE(PhraseLibrary::Groups(CustomPhraseRoot).last().name, stored + "'3");
    QCOMPARE(node->text(0), stored + "'3");

    // A phrase saved into the new node is listed at once under it.
    window.TreeView1->setCurrentItem(node);
    window.Memo1->setPlainText("it's new");
    window.Button2Click();
    QCOMPARE(gridTexts(window), QStringList{"it's new"});

    window.TreeView1->setCurrentItem(node);
    // No answer is scripted here, yet the confirmation still leads to deletion. The group's own
    // phrase goes with it, while the bystander's group and phrase stay.
    window.N1Click();
    QCOMPARE(childTexts(window.CustomRoot), QStringList{"bystander"});
    QCOMPARE(groupRows(), QStringList{QString::number(bystander) + ":3:bystander"});
    QCOMPARE(phraseRows(), QStringList{QString::number(bystander) + ":keep me"});
    QCOMPARE(folder.takeMessages(), QStringList{"是否删除?"});
}

// Two groups of one name: saving, listing and deleting reach only the chosen one.
void TestPhraseLibrary::sameNamedGroupsStayApart()
{
    ProgramFolder folder;
    // Two rows with the same quoted name. Only their ids tell them apart, so each step below must
    // reach exactly one of them.
    const int first = PhraseLibrary::AddGroup("a'b");
    const int second = PhraseLibrary::AddGroup("a'b");
    PhraseLibrary::AddPhrase(first, "first's", QDateTime::currentDateTime());
    TSmcontFom window;
    QTreeWidgetItem *secondNode = window.FindGroupNode(second);
    QVERIFY(secondNode);

    window.TreeView1->setCurrentItem(secondNode);
    // The second group starts empty, even though the first group, with the same name, holds a
    // phrase.
    QCOMPARE(gridTexts(window), QStringList());
    window.Memo1->setPlainText("second's");
    window.Button2Click();
    QCOMPARE(gridTexts(window), QStringList{"second's"});

    window.TreeView1->setCurrentItem(window.FindGroupNode(first));
    QCOMPARE(gridTexts(window), QStringList{"first's"});
    // Deletes only the first group and its phrase. The second group and the phrase saved into it
    // remain.
    window.N1Click();
    QCOMPARE(phraseRows(), QStringList{QString::number(second) + ":second's"});
    QCOMPARE(groupRows(), QStringList{QString::number(second) + ":3:a'b"});
}

void TestPhraseLibrary::deleteGroup_data()
{
    QTest::addColumn<QString>("node"); // "common", "custom", "group"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("deleted");
    // Both roots are refused whatever the answer. Only the refusal message appears, and no
    // question is asked.
    QTest::newRow("common root") << "common" << int(MsgBox::IdOk) << QStringList{"不能删除默认组!"} << false;
    QTest::newRow("custom root") << "custom" << int(MsgBox::IdOk) << QStringList{"不能删除默认组!"} << false;
    QTest::newRow("cancelled") << "group" << int(MsgBox::IdCancel) << QStringList{"是否删除?"} << false;
    // Deleting G takes its subgroup G1 along. The counts drop from 3 groups and 3 phrases to 1 of
    // each, the remaining ones being H in the common root.
    QTest::newRow("group with subgroup") << "group" << int(MsgBox::IdOk) << QStringList{"是否删除?"} << true;
}

void TestPhraseLibrary::deleteGroup()
{
    QFETCH(QString, node);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(bool, deleted);
    ProgramFolder folder;
    // G and its child G1 sit under the custom root, and H under the common root. Each gets one
    // phrase, so there are 3 groups and 3 phrases before the delete.
    const int group = PhraseLibrary::AddGroup("G");
    const int sub = PhraseLibrary::AddGroup("G1", group);
    const int other = PhraseLibrary::AddGroup("H", CommonPhraseRoot);
    for (int id : {group, sub, other})
        PhraseLibrary::AddPhrase(id, "p" + QString::number(id), QDateTime::currentDateTime());
    TSmcontFom window;
    window.TreeView1->setCurrentItem(node == "common" ? window.CommonRoot
                                     : node == "custom" ? window.CustomRoot
                                                        : window.FindGroupNode(group));
    MsgBox::scriptAnswers({answer});
    window.N1Click();
    QCOMPARE(folder.takeMessages(), messages);
    QCOMPARE(phraseRows().size(), deleted ? 1 : 3);
    QCOMPARE(groupRows().size(), deleted ? 1 : 3);
    QCOMPARE(window.FindGroupNode(group) == nullptr, deleted);
    QCOMPARE(window.CustomRoot->childCount(), deleted ? 0 : 1);
    QVERIFY(window.FindGroupNode(other));
}

void TestPhraseLibrary::treeFromTable()
{
    ProgramFolder folder;
    const int a = PhraseLibrary::AddGroup("A", CommonPhraseRoot);
    PhraseLibrary::AddGroup("A1", a);
    PhraseLibrary::AddGroup("B", CustomPhraseRoot);
    // A parent of 0 belongs to neither root, so this group is shown nowhere in the tree.
    PhraseLibrary::AddGroup("legacy", 0);
    // A loop in the parents is not followed.
    ExecSqlStatement("insert into SMTemplateGrp (SMTEMPID, SMTEMPPARID, SMTEMPNAME) values (500, 501, 'x'), (501, 500, 'y')");
    PhraseLibrary::AddPhrase(a, "常用短语", QDateTime::currentDateTime());
    PhraseLibrary::AddPhrase(a, "other", QDateTime::currentDateTime());
    TSmcontFom window;
    // Only the two roots are top-level. The legacy group and the looped groups do not appear at
    // all.
    QCOMPARE(window.TreeView1->topLevelItemCount(), 2);
    QCOMPARE(childTexts(window.CommonRoot), QStringList{"A"});
    QCOMPARE(childTexts(window.CommonRoot->child(0)), QStringList{"A1"});
    QCOMPARE(childTexts(window.CustomRoot), QStringList{"B"});
    // The common root is current and lists the phrases whose text is its caption.
    QCOMPARE(window.TreeView1->currentItem(), window.CommonRoot);
    // Group A holds two phrases, but "other" is left out, so the label counts 1.
    QCOMPARE(gridTexts(window), QStringList{"常用短语"});
    QCOMPARE(window.Label1->text(), QStringLiteral("当前共有条数：1"));
}

void TestPhraseLibrary::savePhrase_data()
{
    QTest::addColumn<bool>("onRoot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("listed");
    const QList<int> none;
    // A root as the current node is refused before the text is looked at, so the group keeps only
    // "old".
    QTest::newRow("root selected") << true << "hi" << none << QStringList{"请选择要填的分组!"} << QStringList{"old"};
    // Spaces and a newline trim to nothing and are refused.
    QTest::newRow("blank phrase") << false << "  \n " << none << QStringList{"请添写短语内容!"} << QStringList{"old"};
    QTest::newRow("new phrase, trimmed") << false << " it's \"new\" " << none << QStringList()
                                         << QStringList{"old", "it's \"new\""};
    // Text equal to an existing phrase asks first, and Cancel keeps the single "old". In the next
    // row, "old " trims to "old", and OK saves a second copy.
    QTest::newRow("same text, cancelled") << false << "old" << QList<int>{MsgBox::IdCancel}
                                          << QStringList{"已经有相同的短语了,是否保存?"} << QStringList{"old"};
    QTest::newRow("same text, saved again") << false << "old " << QList<int>{MsgBox::IdOk}
                                            << QStringList{"已经有相同的短语了,是否保存?"} << QStringList{"old", "old"};
}

void TestPhraseLibrary::savePhrase()
{
    QFETCH(bool, onRoot);
    QFETCH(QString, text);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, listed);
    ProgramFolder folder;
    const int group = PhraseLibrary::AddGroup("G");
    PhraseLibrary::AddPhrase(group, "old", QDateTime::currentDateTime());
    TSmcontFom window;
    // Clock fixes the save time, so column 2 of the new row can be compared as text below.
    window.Clock = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 5, 7)); };
    window.TreeView1->setCurrentItem(onRoot ? window.CustomRoot : window.FindGroupNode(group));
    window.Memo1->setPlainText(text);
    MsgBox::scriptAnswers(answers);
    // Enter in the phrase box saves.
    QTest::keyClick(window.Memo1, Qt::Key_Return);
    QCOMPARE(folder.takeMessages(), messages);
    window.TreeView1->setCurrentItem(window.FindGroupNode(group));
    QCOMPARE(gridTexts(window), listed);
    // A save is recognised by the group listing two phrases. Only after a save is Memo1 emptied.
    const bool saved = listed.size() == 2;
    QCOMPARE(window.Memo1->toPlainText().isEmpty(), saved);
    if (saved)
        QCOMPARE(window.GridModel->index(1, 2).data().toString(), "2025-03-05 09:05:07");
}

void TestPhraseLibrary::longPhraseShownAndChosenCut()
{
    ProgramFolder folder;
    const int group = PhraseLibrary::AddGroup("G");
    // 299 + 2 = 301 characters. Both the click and the choice stop at 300: 299 copies of the
    // character followed by "a", which drops the "b".
    const QString text = QString(299, QChar(0x4E2D)) + "ab"; // 301 characters
    PhraseLibrary::AddPhrase(group, text, QDateTime::currentDateTime());
    TSmcontFom window;
    window.TreeView1->setCurrentItem(window.FindGroupNode(group));
    // A click on a grid cell loads that row's phrase into Memo1, cut to 300 characters.
    window.DBGrid1CellClick(window.GridModel->index(0, 2));
    QCOMPARE(window.Memo1->toPlainText(), text.left(300));
    QString chosen;
    // When PhraseChosen is set, Button4Click passes Memo1's text to it.
    window.PhraseChosen = [&chosen](const QString &t) { chosen = t; };
    window.Button4Click();
    QCOMPARE(chosen, text.left(300));
}

void TestPhraseLibrary::deletePhrase()
{
    ProgramFolder folder;
    const int group = PhraseLibrary::AddGroup("G");
    for (const char *t : {"one", "two", "three"})
        PhraseLibrary::AddPhrase(group, t, QDateTime::currentDateTime());
    TSmcontFom window;
    window.TreeView1->setCurrentItem(window.FindGroupNode(group));
    // Row 1 is "two", the phrase that will be deleted.
    window.DBGrid1->setCurrentIndex(window.GridModel->index(1, 1));

    MsgBox::scriptAnswers({MsgBox::IdCancel});
    // The scripted Cancel keeps all three phrases. The next click has no scripted answer left and
    // deletes.
    window.Button3Click();
    QCOMPARE(gridTexts(window), QStringList({"one", "two", "three"}));

    window.Button3Click();
    QCOMPARE(gridTexts(window), QStringList({"one", "three"}));
    // After row 1 goes, the phrase now in that position, "three", becomes current and is shown in
    // Memo1.
    QCOMPARE(window.Memo1->toPlainText(), "three");
    QCOMPARE(window.Label1->text(), QStringLiteral("当前共有条数：2"));
    QCOMPARE(folder.takeMessages(), QStringList({"是否删除当前短语?", "是否删除当前短语?"}));

    // Two more deletions empty the group, after which Memo1 is cleared.
    window.Button3Click();
    window.Button3Click();
    QCOMPARE(gridTexts(window), QStringList());
    QCOMPARE(window.Memo1->toPlainText(), QString());
    window.Button3Click(); // nothing left: no question
    // Only the questions from the two deletions above were collected, none from the click at 309.
    QCOMPARE(folder.takeMessages().size(), 2);
}

void TestPhraseLibrary::choose()
{
    ProgramFolder folder;
    // tempMobileAll holds one number before the phrase window is used.
    ExecSqlStatement("insert into tempMobileAll (phone) values ('13800000001')");
    QStringList opened;
    // When a compose window is shown modally, this answer records its content and the row count of
    // tempMobileAll, then closes it as rejected.
    ModalStandIn::answer<TSendSMSForm>([&opened](TSendSMSForm &compose) {
        opened << compose.GetContent() + "|" +
                      QString::number(QueryInteger("select count(*) from tempMobileAll"));
        return int(QDialog::Rejected);
    });

    TSmcontFom window;
    window.Memo1->setPlainText("  ");
    // A blank Memo1 is refused with a message, and the dialog result stays Rejected.
    window.Button4Click();
    QCOMPARE(folder.takeMessages(), QStringList{"请选择短语内容！"});
    QCOMPARE(window.result(), int(QDialog::Rejected));

    // With a compose window: the phrase goes to it, the recipients stay.
    QStringList chosen;
    // With PhraseChosen set, the text goes to the callback and the dialog is accepted without
    // opening a compose window.
    window.PhraseChosen = [&chosen](const QString &t) { chosen << t; };
    window.Memo1->setPlainText("hello");
    window.Button4Click();
    QCOMPARE(chosen, QStringList{"hello"});
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(opened.isEmpty());

    // Without one: a new compose window on an empty recipient list.
    TSmcontFom alone;
    alone.Memo1->setPlainText("hi there");
    alone.Button4Click();
    // The count is 0: tempMobileAll was emptied before the new compose window opened, so the
    // number inserted at the start is gone.
    QCOMPARE(opened, QStringList{"hi there|0"});
    QCOMPARE(alone.result(), int(QDialog::Accepted));
}

void TestPhraseLibrary::putPhrase_data()
{
    // how holds a PhraseInsert value, and cursor and anchor are character positions. When the two
    // differ, a selection lies between them.
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("expected");
    // In "Hello world" with the phrase "[X]".
    QTest::newRow("at the start") << int(PhraseInsert::AtCursor) << 0 << 0 << "[X]Hello world";
    QTest::newRow("in the middle") << int(PhraseInsert::AtCursor) << 5 << 5 << "Hello[X] world";
    QTest::newRow("at the end") << int(PhraseInsert::AtCursor) << 11 << 11 << "Hello world[X]";
    // Anchor 6 and cursor 11 select "world", which the phrase replaces.
    QTest::newRow("over a selection") << int(PhraseInsert::AtCursor) << 11 << 6 << "Hello [X]";
    // ReplaceText ignores the cursor and replaces the whole text.
    QTest::newRow("replace") << int(PhraseInsert::ReplaceText) << 5 << 5 << "[X]";
}

void TestPhraseLibrary::putPhrase()
{
    QFETCH(int, how);
    QFETCH(int, cursor);
    QFETCH(int, anchor);
    QFETCH(QString, expected);

    QPlainTextEdit plain("Hello world");
    QTextCursor c = plain.textCursor();
    // Placing the anchor first and then moving with KeepAnchor builds the selection between the
    // two positions.
    c.setPosition(anchor);
    c.setPosition(cursor, QTextCursor::KeepAnchor);
    plain.setTextCursor(c);
    // PhraseTarget pairs a box with a mode. Calling the result with a phrase puts the phrase into
    // that box.
    PhraseTarget(&plain, PhraseInsert(how))("[X]");
    QCOMPARE(plain.toPlainText(), expected);

    QTextEdit rich;
    rich.setPlainText("Hello world");
    c = rich.textCursor();
    c.setPosition(anchor);
    c.setPosition(cursor, QTextCursor::KeepAnchor);
    rich.setTextCursor(c);
    PhraseTarget(&rich, PhraseInsert(how))("[X]");
    QCOMPARE(rich.toPlainText(), expected);

    // A target whose box is gone does nothing.
    auto *gone = new QPlainTextEdit;
    const auto target = PhraseTarget(gone, PhraseInsert(how));
    delete gone;
    // The box was deleted after the target was made. This call must return without touching it.
    target("[X]");
}

void TestPhraseLibrary::showPhraseLibrary()
{
    ProgramFolder folder;
    QString seenText;
    bool heldWhileOpen = false;
    // While the window is open as a modal, this records Memo1's text and whether the global
    // SmcontFom points at this window, then chooses the phrase.
    ModalStandIn::answer<TSmcontFom>([&](TSmcontFom &windowRef) {
        auto *window = &windowRef;
        seenText = window->Memo1->toPlainText();
        heldWhileOpen = SmcontFom == window;
        window->Button4Click();
        return window->result();
    });
    QString chosen;
    // The text passed in is trimmed before it reaches Memo1: "  file me \n" becomes "file me".
    QCOMPARE(ShowPhraseLibrary(nullptr, "  file me \n", [&chosen](const QString &t) { chosen = t; }),
             int(QDialog::Accepted));
    QCOMPARE(seenText, "file me");
    QVERIFY(heldWhileOpen);
    QCOMPARE(chosen, "file me");
    // SmcontFom is null again once the call returns.
    QVERIFY(SmcontFom.isNull());
}

QTEST_MAIN(TestPhraseLibrary)
#include "tst_phraselibrary.moc"
