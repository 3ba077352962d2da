// What the user typed into a window (the SMS, MMS, e-mail and voice, fax
// and legacy senders, the personalised list and its spreadsheet template,
// the typed-in numbers, the task wizard, the date reminder, the batch date
// SMS, the interactive reply rules, the contact editor and the phrase
// library) is not lost to Esc or to the window manager's close box without a
// question; what an opener put in, what a save left and a text emptied are no
// work of the user's, and the window's own 取消 closes as it says.
#include "appfiles.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "messagebox.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "readback.h"
#include "records/replyrules.h"
#include "send/personalsend.h"
#include "sending/composewindow.h"
#include "sending/datesearchwindow.h"
#include "sending/faxsender.h"
#include "sending/festivalwindows.h"
#include "sending/legacysender.h"
#include "sending/mailsender.h"
#include "sending/mmssender.h"
#include "sending/phraselibrary.h"
#include "sending/specialsendwindow.h"
#include "sending/taskwizard.h"
#include "sending/typednumbers.h"
#include "windowstacking.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Every asking case expects this exact text to be recorded once for each Esc or close-box press,
// so the test and the windows must agree on it to the character.
const QString Question = QStringLiteral("关闭窗口将丢失已输入的内容，确定要关闭吗？");

// One compose window: made (not shown), the user's work in it once it shows
// (typed keys, a file chosen, rows taken in), and its own 取消 (none: null).
struct Compose {
    // Builds the window without showing it; escAsks calls it again for each phase, so each phase
    // starts from a fresh window with no history.
    std::function<QDialog *()> make;
    // Runs only after show() reports the window active; a QVERIFY inside it records the failure
    // but returns only from the lambda, so the caller goes on.
    std::function<void(QDialog *)> work;
    // An empty function here makes escAsks skip its third phase, the one that checks the window's
    // own cancel button.
    std::function<QPushButton *(QDialog *)> cancel;
};

// Keys typed into a field, as the user types them.
void Type(QWidget *field, const QString &keys)
{
    // Focus comes first so the keys land in the field, and so PressEsc later sends Esc to that
    // same field as a user's key would.
    field->setFocus();
    QTest::keyClicks(field, keys);
}

// The pointer-to-member may name a base class's field, as with TTypedNumbersDialog::Memo1 for
// TAddMobileNoForm; the static_cast is only right when the row's make builds that class or one
// derived from it.
template <class Window, class Field>
std::function<void(QDialog *)> Typing(Field *Window::*field, const QString &keys = QStringLiteral("hello"))
{
    return [field, keys](QDialog *d) { Type(static_cast<Window *>(d)->*field, keys); };
}

// Same pattern as Typing, but it yields the window's own cancel button for escAsks' third phase.
template <class Window>
std::function<QPushButton *(QDialog *)> Button(QPushButton *Window::*button)
{
    return [button](QDialog *d) { return static_cast<Window *>(d)->*button; };
}

// A click on a radio button's circle.
void Choose(QRadioButton *radio)
{
    // Clicks height/2 in from the left and top, inside the leading square of side height; for a
    // 20-pixel-high button that is (10,10), not the centre of the whole widget.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->height() / 2, radio->height() / 2));
    // Fails the case if the click did not check the button.
    QVERIFY(radio->isChecked());
}

// The SMS sender's text typed into one box, the other box chosen after it.
std::function<void(QDialog *)> TypedThenOtherBox(bool signedFirst)
{
    // When signedFirst is true the text goes into Memo1 and RadioButton2 is chosen; when false it
    // goes into MemoNoSign and RadioButton1 is chosen.
    return [signedFirst](QDialog *d) {
        auto *w = static_cast<TSendSMSForm *>(d);
        Type(signedFirst ? w->Memo1 : w->MemoNoSign, QStringLiteral("hello"));
        Choose(signedFirst ? w->RadioButton2 : w->RadioButton1);
        // The content of the chosen box is now empty, yet the row still expects Esc to ask, so the
        // typed text in the other box must count as well.
        QVERIFY(w->GetContent().isEmpty());
    };
}

// Esc where the focus is, as the user presses it.
void PressEsc(QDialog *window)
{
    // Falls back to the window itself when nothing has focus, as in the untouched first phase of
    // escAsks.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
}

} // namespace

// Lets addColumn<Compose> and QFETCH carry the struct as a data column.
Q_DECLARE_METATYPE(Compose)

class TestTypedWork : public QObject {
    Q_OBJECT
private slots:
    // In recording mode, message boxes are logged in MsgBox::recorded() and answered from
    // scriptAnswers; every check on boxes in this test depends on that.
    void initTestCase() { MsgBox::setRecording(true); }
    void init()
    {
        // Each row gets a new ProgramFolder and an empty record of boxes, so no row sees another
        // row's files or questions.
        folder = std::make_unique<ProgramFolder>();
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        // The window is deleted first, before the list that the template window is built from and
        // before the folder.
        window.reset();
        list.Rows.clear();
        folder.reset();
    }

    void escAsks_data();
    void escAsks();
    void nothingToAsk_data();
    void nothingToAsk();
    void closeBoxAsks_data();
    void closeBoxAsks();

private:
    // Shows window as its opener does, active.
    QDialog *show(QDialog *made)
    {
        // Takes ownership and deletes any earlier window; it returns null when the window is not
        // active within WaitLimitMs, which is why every caller QVERIFYs the pointer.
        window.reset(made);
        made->show();
        return QTest::qWaitForWindowActive(made, WaitLimitMs) ? made : nullptr;
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<QWidget> window;
    // Shared with the Excel template row through the captured this; cleanup empties it between
    // rows.
    TPersonalSendList list;
};

void TestTypedWork::escAsks_data()
{
    QTest::addColumn<Compose>("compose");
    QTest::newRow("发送短信") << Compose{[] { return new TSendSMSForm; }, Typing(&TSendSMSForm::Memo1), {}};
    // RadioButton2Click runs before showing, so the window opens on the unsigned box and
    // MemoNoSign is the field typed into.
    QTest::newRow("发送短信, the unsigned text") << Compose{[] {
                                                      auto *w = new TSendSMSForm;
                                                      w->RadioButton2Click();
                                                      return w;
                                                  },
                                                  Typing(&TSendSMSForm::MemoNoSign), {}};
    QTest::newRow("彩信, the subject") << Compose{[] { return new TSendSMS2Form; }, Typing(&TSendSMS2Form::Edit1), {}};
    // Types into the first frame's text field; Frames must hold at least one frame when the window
    // is built.
    QTest::newRow("彩信, a frame's text") << Compose{[] { return new TSendSMS2Form; },
                                                   [](QDialog *d) { Type(static_cast<TSendSMS2Form *>(d)->Frames[0].Text, "hi"); },
                                                   {}};
    QTest::newRow("邮件") << Compose{[] { return new TSendMail(nullptr, 0); }, Typing(&TSendMail::Memo1), {}};
    QTest::newRow("语音, the subject") << Compose{[] { return new TSendMail(nullptr, 1); }, Typing(&TSendMail::Edit1), {}};
    // The work here is choosing a file, not typing: a one-byte R.DOC is written into the app
    // folder first, and ChooseDocument must accept it.
    QTest::newRow("传真, the document chosen") << Compose{[] { return new TSendFax; },
                                                       [](QDialog *d) {
                                                           const QString doc = AppFile(QStringLiteral("R.DOC"));
                                                           QFile file(doc);
                                                           QVERIFY(file.open(QIODevice::WriteOnly) && file.write("d") == 1);
                                                           file.close();
                                                           QVERIFY(static_cast<TSendFax *>(d)->ChooseDocument(doc));
                                                       },
                                                       {}};
    // The rows are added in code, and RowsChanged tells the window about them; this row also uses
    // Button5 as the window's own cancel.
    QTest::newRow("个性短信, the list's rows") << Compose{[] { return new TSpecialSendFom; },
                                                       [](QDialog *d) {
                                                           auto *w = static_cast<TSpecialSendFom *>(d);
                                                           TPersonalRow row;
                                                           row.Caption = QStringLiteral("1");
                                                           row.Phone = QStringLiteral("13900000001");
                                                           row.Text = QStringLiteral("hello");
                                                           w->Rows.append(row);
                                                           w->RowsChanged();
                                                       },
                                                       Button(&TSpecialSendFom::Button5)};
    // Captures this so the template window is built from the fixture's list, which outlives the
    // lambda.
    QTest::newRow("Excel数据导入窗口, the template") << Compose{[this] { return new TForm20(list); },
                                                             Typing(&TForm20::Memo1), {}};
    // Both number windows are typed into through the shared base's Memo1 and use its Button2 as
    // cancel, with "139" and "0755" as the keys.
    QTest::newRow("添加新号码") << Compose{[] { return new TAddMobileNoForm; }, Typing(&TTypedNumbersDialog::Memo1, "139"),
                                     Button(&TTypedNumbersDialog::Button2)};
    QTest::newRow("添加新号码, fax") << Compose{[] { return new TAddFaxNoForm; }, Typing(&TTypedNumbersDialog::Memo1, "0755"),
                                          Button(&TTypedNumbersDialog::Button2)};
    QTest::newRow("任务向导") << Compose{[] { return new Tsettaskfom; }, Typing(&Tsettaskfom::EditName),
                                    Button(&Tsettaskfom::ButtonCancel)};
    QTest::newRow("生日提醒") << Compose{[] { return new TFormUnitMessDate; }, Typing(&TFormUnitMessDate::Edit1),
                                    Button(&TFormUnitMessDate::Button2)};
    QTest::newRow("批量日期短信") << Compose{[] { return new TfrmBatchDate; }, Typing(&TfrmBatchDate::Memo1), {}};
    QTest::newRow("发送短信 (the older window)") << Compose{[] { return new TForm5; }, Typing(&TForm5::Memo1),
                                                      Button(&TForm5::Button6)};
    QTest::newRow("发送短信, signed text, then 不签名短信 chosen")
        << Compose{[] { return new TSendSMSForm; }, TypedThenOtherBox(true), {}};
    QTest::newRow("发送短信, unsigned text, then 签名短信 chosen") << Compose{[] {
                                                                    auto *w = new TSendSMSForm;
                                                                    w->RadioButton2Click();
                                                                    return w;
                                                                },
                                                                TypedThenOtherBox(false), {}};
    QTest::newRow("群发邮件, the reply address") << Compose{[] { return new TSendMail(nullptr, 0); },
                                                       Typing(&TSendMail::EditMail, "a@b.cn"), {}};
    QTest::newRow("群发彩信, a frame's time") << Compose{[] { return new TSendSMS2Form; },
                                                     [](QDialog *d) { Type(static_cast<TSendSMS2Form *>(d)->Frames[0].Duration, "9"); },
                                                     {}};
    QTest::newRow("互动短信, the reply template") << Compose{[] { return new TReceive_Send; },
                                                        Typing(&TReceive_Send::Memo1), {}};
    QTest::newRow("互动短信, a condition's value") << Compose{[] { return new TReceive_Send; },
                                                         Typing(&TReceive_Send::Edit1), {}};
    // This window's cancel button is found by the object name BtnCancel rather than by a member
    // pointer.
    QTest::newRow("短信内容设置") << Compose{[] { return new TFormContent; }, Typing(&TFormContent::Memo2),
                                       [](QDialog *d) { return d->findChild<QPushButton *>("BtnCancel"); }};
    QTest::newRow("联系人信息, the name") << Compose{[] { return new TContactinfoForm; },
                                                Typing(&TContactinfoForm::Edit1), Button(&TContactinfoForm::Button2)};
    QTest::newRow("联系人信息, the remark") << Compose{[] { return new TContactinfoForm; },
                                                  Typing(&TContactinfoForm::Memo1), Button(&TContactinfoForm::Button2)};
    QTest::newRow("短语库, the phrase") << Compose{[] { return new TSmcontFom; }, Typing(&TSmcontFom::Memo1),
                                              Button(&TSmcontFom::Button5)};
    QTest::newRow("短语库, a new group's name") << Compose{[] { return new TSmcontFom; }, Typing(&TSmcontFom::Edit1),
                                                     Button(&TSmcontFom::Button5)};
}

// Nothing typed: Esc closes at once. Typed: Esc asks; Cancel keeps the
// window and the work, OK closes it. The window's own 取消 closes it without
// the question.
void TestTypedWork::escAsks()
{
    QFETCH(Compose, compose);
    QDialog *w = show(compose.make());
    QVERIFY(w);
    // Phase one: the untouched window must close on Esc without any box being recorded.
    PressEsc(w);
    QVERIFY(!w->isVisible());
    QVERIFY(MsgBox::recorded().isEmpty());

    // Phase two: show() deletes the hidden first window before this one takes its place.
    w = show(compose.make());
    QVERIFY(w);
    compose.work(w);
    // The first press is answered Cancel, so the window must stay visible with the work still in
    // it.
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    PressEsc(w);
    // takeRecordedTexts empties the record, so the next comparison sees only the box from the next
    // press.
    QCOMPARE(takeRecordedTexts(), QStringList{Question});
    QVERIFY(w->isVisible());
    MsgBox::scriptAnswers({MsgBox::IdOk});
    PressEsc(w);
    QCOMPARE(takeRecordedTexts(), QStringList{Question});
    QVERIFY(!w->isVisible());
    // Closing after the user confirms counts as a rejection, the same result Esc gives.
    QCOMPARE(w->result(), int(QDialog::Rejected));

    // Rows without a cancel function end after phase two.
    if (!compose.cancel)
        return;
    w = show(compose.make());
    QVERIFY(w);
    compose.work(w);
    // Phase three: the same work on a new window, then its own cancel button; it must close and no
    // box may be recorded.
    compose.cancel(w)->click();
    QVERIFY(!w->isVisible());
    QVERIFY(MsgBox::recorded().isEmpty());
}

void TestTypedWork::nothingToAsk_data()
{
    QTest::addColumn<Compose>("compose");
    // Rows that use none have no work after showing; their content was set in make, before the
    // window appeared.
    const auto none = [](QDialog *) {};
    QTest::newRow("发送短信, the opener's text (a resend, a phrase, a draft)") << Compose{[] {
        auto *w = new TSendSMSForm;
        // Text put in by code before the window shows, standing for a resend, a phrase or a draft,
        // must not count as typed work.
        w->Memo1->setPlainText(QStringLiteral("周末促销"));
        return w;
    },
                                                                                     none, {}};
    QTest::newRow("发送短信, typed and emptied") << Compose{[] {
                                                    auto *w = new TSendSMSForm;
                                                    w->RadioButton2Click();
                                                    return w;
                                                },
                                                [](QDialog *d) {
                                                    auto *memo = static_cast<TSendSMSForm *>(d)->MemoNoSign;
                                                    Type(memo, "hi");
                                                    // Two backspaces remove both typed characters, so
                                                    // the box ends empty even though the user typed in
                                                    // it.
                                                    QTest::keyClick(memo, Qt::Key_Backspace);
                                                    QTest::keyClick(memo, Qt::Key_Backspace);
                                                    QVERIFY(memo->toPlainText().isEmpty());
                                                },
                                                {}};
    QTest::newRow("联系人信息, a sender's number") << Compose{[] {
        auto *w = new TContactinfoForm;
        // A number that the opener filled in; Esc is expected to close at once.
        w->Edit3->setText(QStringLiteral("13900000001"));
        return w;
    },
                                                          none, {}};
    QTest::newRow("互动短信, the condition added") << Compose{[] { return new TReceive_Send; },
                                                       [](QDialog *d) {
                                                           auto *w = static_cast<TReceive_Send *>(d);
                                                           // Picks the first field and the third comparison,
                                                           // types a value and adds it, so the typed value
                                                           // becomes a condition row (rowCount 1) before Esc.
                                                           w->ComboBox1->setCurrentIndex(0);
                                                           w->ComboBox2->setCurrentIndex(2);
                                                           Type(w->Edit1, "hi");
                                                           QTest::mouseClick(w->BtnAdd, Qt::LeftButton);
                                                           QCOMPARE(w->ADOQuery1->rowCount(), 1);
                                                       },
                                                       {}};
    QTest::newRow("短语库, a phrase taken from the list") << Compose{[] {
        // The group and its phrase go into the library before the window is built, so the window
        // lists them; setCurrentItem selects the group.
        const int group = PhraseLibrary::AddGroup(QStringLiteral("问候"));
        PhraseLibrary::AddPhrase(group, QStringLiteral("节日快乐"), QDateTime::currentDateTime());
        auto *w = new TSmcontFom;
        w->TreeView1->setCurrentItem(w->FindGroupNode(group));
        return w;
    },
                                                                 [](QDialog *d) {
                                                                     auto *w = static_cast<TSmcontFom *>(d);
                                                                     // Clicks row 0, column 1 of the grid; Memo1 then
                                                                     // holds the phrase, which came from the list and was
                                                                     // not typed.
                                                                     const QModelIndex cell = w->GridModel->index(0, 1);
                                                                     QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {},
                                                                                       w->DBGrid1->visualRect(cell).center());
                                                                     QCOMPARE(w->Memo1->toPlainText(), QStringLiteral("节日快乐"));
                                                                 },
                                                                 {}};
    QTest::newRow("短语库, the phrase saved") << Compose{[] {
        const int group = PhraseLibrary::AddGroup(QStringLiteral("问候"));
        auto *w = new TSmcontFom;
        w->TreeView1->setCurrentItem(w->FindGroupNode(group));
        return w;
    },
                                                     [](QDialog *d) {
                                                         auto *w = static_cast<TSmcontFom *>(d);
                                                         Type(w->Memo1, "hello");
                                                         // Button2 saves the typed phrase, and the grid then
                                                         // shows one row; after the save, Esc must not ask.
                                                         QTest::mouseClick(w->Button2, Qt::LeftButton);
                                                         QCOMPARE(w->GridModel->rowCount(), 1);
                                                     },
                                                     {}};
}

// What an opener put in, what a save left and a text emptied are not the
// user's unsaved typing: Esc closes at once.
void TestTypedWork::nothingToAsk()
{
    QFETCH(Compose, compose);
    QDialog *w = show(compose.make());
    QVERIFY(w);
    compose.work(w);
    // Any box that the work raised is dropped, so only boxes from Esc are checked.
    MsgBox::clearRecorded();
    PressEsc(w);
    QVERIFY(!w->isVisible());
    QVERIFY(MsgBox::recorded().isEmpty());
}

void TestTypedWork::closeBoxAsks_data()
{
    QTest::addColumn<bool>("otherBoxChosen");
    QTest::newRow("signed text") << false;
    QTest::newRow("signed text, then 不签名短信 chosen") << true;
}

// Under the window manager, its close button: the same question for typed
// work, in either box, none without.
void TestTypedWork::closeBoxAsks()
{
    QFETCH(bool, otherBoxChosen);
    // Runs this test under the window manager with a 1024x768 screen, so the close box is the
    // manager's own.
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QDialog *w = show(new TSendSMSForm);
    // The window must be listed by WindowStacking before its close box can be pressed.
    QVERIFY(w && WindowStacking::Listed({w}));
    auto *sms = static_cast<TSendSMSForm *>(w);
    Type(sms->Memo1, "hello");
    // Choosing RadioButton2 moves to the other box, so the typed text is no longer in the current
    // one; the question must still come.
    if (otherBoxChosen)
        Choose(sms->RadioButton2);
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    WindowStacking::CloseBox(w);
    // The close-box question arrives asynchronously, so the record is polled until it is not
    // empty.
    QTRY_VERIFY(!MsgBox::recorded().isEmpty());
    QCOMPARE(takeRecordedTexts(), QStringList{Question});
    // After Cancel, the window must settle, stay visible and be viewable, with the typed text
    // still at the start of Memo1.
    QVERIFY(WindowStacking::Settle(w));
    QVERIFY(w->isVisible() && WindowStacking::Viewable(w));
    QVERIFY(sms->Memo1->toPlainText().startsWith(QStringLiteral("hello")));
    MsgBox::scriptAnswers({MsgBox::IdOk});
    WindowStacking::CloseBox(w);
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(takeRecordedTexts(), QStringList{Question});
    // After OK, the window must also leave the manager's viewable state, not only hide itself.
    QTRY_VERIFY(!WindowStacking::Viewable(w));

    // A new window with nothing typed: the close box closes it and no box is recorded.
    w = show(new TSendSMSForm);
    QVERIFY(w && WindowStacking::Listed({w}));
    WindowStacking::CloseBox(w);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(MsgBox::recorded().isEmpty());
}

QTEST_MAIN(TestTypedWork)
#include "tst_typedwork.moc"
