// The operators' windows: the rights window, and the login password window
// with its confirmation, checked by logging in.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "shell/loginwindow.h"
#include "messagebox.h"
#include "shell/operatorwindows.h"
#include "data/passwords.h"
#include "programfolder.h"
#include "readback.h"
#include "data/rights.h"
#include "data/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>

namespace {
// The message text the tests expect CheckRight to record when an operator is refused a right,
// compared against the recorded messages in rightsWindowSaveIsWhatChecksRead.
const QString NoRight = QStringLiteral("您没有权限");

// Reads the raw stored value of a tParamSet row by name, so tests can compare what was written
// before and after without going through the login code.
QString storedPassword(const QString &name)
{
    return QueryString("select value from tParamSet where name=?", {name});
}

// The login window's answer for a role and a typed password.
bool logsIn(bool administrator, const QString &typed)
{
    // A fresh login window per call, so nothing from an earlier attempt carries over; the button
    // handler is called directly and LoginAccepted is read back as the answer.
    TfrmLogin login;
    (administrator ? login.RadioButtonAdministrator : login.RadioButton2)->setChecked(true);
    login.Edit1->setText(typed);
    login.Button1Click();
    return login.LoginAccepted;
}
} // namespace

class TestOperatorWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rightsWindowBoxes_data();
    void rightsWindowBoxes();
    void rightsWindowSaveIsWhatChecksRead();

    void changePassword_data();
    void changePassword();
    void confirmationMismatchWritesNothing();
    void operatorSetsOperatorPasswordOnly();
    void failedWriteKeepsOldPassword();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

// Each test gets a new ProgramFolder, checked before any window opens, and starts as administrator
// because IsOperator is a process-wide global that some tests set to 1.
void TestOperatorWindows::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->ok());
    IsOperator = 0;
}

void TestOperatorWindows::cleanup()
{
    // Reset before the folder goes, so a test that switched to operator mode cannot leave the next
    // test running as an operator.
    IsOperator = 0;
    m_folder.reset();
}

void TestOperatorWindows::rightsWindowBoxes_data()
{
    // A null stored string means no AuthSet row is added, which is how the default case is told
    // apart from an empty stored value.
    QTest::addColumn<QString>("stored"); // null: no row
    QTest::addColumn<QString>("ticked"); // the boxes as a rights string
    QTest::newRow("defaults without a row") << QString() << "101110000000001";
    // Right 6 comes out unticked whatever is stored: the stored 010101010101010 has '1' in
    // position 6, but the window has no CheckBox6, so the boxes read back 010100010101010.
    QTest::newRow("stored string") << "010101010101010" << "010100010101010";
    QTest::newRow("right 6 stored granted") << "111111111111111" << "111110111111111";
    // A stored string shorter than 15 characters leaves the missing rights unticked: "1101" reads
    // back as 1101 followed by eleven zeros.
    QTest::newRow("short string unticks the rest") << "1101" << "110100000000000";
}

void TestOperatorWindows::rightsWindowBoxes()
{
    QFETCH(QString, stored);
    QFETCH(QString, ticked);
    if (!stored.isNull())
        AddParamRows({"AuthSet|" + stored + "|SysSet"});

    TFormSetAuth window;
    QCOMPARE(window.windowTitle(), QStringLiteral("操作员权限设置"));
    // 14 boxes for 15 rights, since CheckBox6 does not exist.
    QCOMPARE(window.findChildren<QCheckBox *>().size(), 14);
    QVERIFY(!window.findChild<QCheckBox *>("CheckBox6"));
    auto *contacts = window.findChild<QGroupBox *>("GroupBox1");
    QCOMPARE(contacts->title(), QStringLiteral("联系人"));
    QCOMPARE(contacts->findChildren<QCheckBox *>().size(), 5);
    QCOMPARE(window.findChild<QGroupBox *>("GroupBox2")->title(), QStringLiteral("其他"));
    QCOMPARE(window.RightsFromBoxes(), ticked);

    // Saving without changes writes what the boxes show.
    window.Button1->click();
    // Even in the default case with no AuthSet row, saving leaves exactly one row, holding what
    // the boxes showed.
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(paramRows("AuthSet"), QStringList{ticked + "|SysSet"});
}

void TestOperatorWindows::rightsWindowSaveIsWhatChecksRead()
{
    // Two AuthSet rows are stored. The boxes start from the first: 101110000000001, unticking box
    // 1 gives 001110000000001, and ticking box 9 gives 001110001000001. After the save only that
    // one row is left.
    AddParamRows({"AuthSet|101110000000001|SysSet", "AuthSet|000000000000000|SysSet"});
    {
        TFormSetAuth window;
        window.findChild<QCheckBox *>("CheckBox1")->setChecked(false); // add a contact
        window.findChild<QCheckBox *>("CheckBox9")->setChecked(true);  // compact the database
        window.Button1->click();
    }
    QCOMPARE(paramRows("AuthSet"), QStringList{"001110001000001|SysSet"});

    // As operator, CheckRight reads the stored string by 1-based position. Right 1 is now '0' and
    // is refused with the message; rights 9 and 15 are '1' and pass silently.
    IsOperator = 1;
    // Drops any messages left from setting up, so only CheckRight's messages are compared.
    m_folder->takeMessages();
    QVERIFY(!CheckRight(1));
    QCOMPARE(m_folder->takeMessages(), QStringList{NoRight});
    QVERIFY(CheckRight(9));
    QVERIFY(CheckRight(15));
    QVERIFY(m_folder->takeMessages().isEmpty());
}

void TestOperatorWindows::changePassword_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("password");
    QTest::newRow("administrator") << true << "s3cret";
    QTest::newRow("administrator, apostrophe") << true << "it's 密码";
    QTest::newRow("operator") << false << "o'p";
    // Empty passwords for both roles check that an empty value is stored as no hash at all.
    QTest::newRow("administrator, empty") << true << "";
    QTest::newRow("operator, empty") << false << "";
}

void TestOperatorWindows::changePassword()
{
    QFETCH(bool, administrator);
    QFETCH(QString, password);
    const QString key = LoginPasswordKey(administrator);
    const QString otherKey = LoginPasswordKey(!administrator);
    // Both roles start with known hashes, so the test can show that only the chosen role's row
    // changes.
    AddParamRows({key + "|" + HashPassword("old") + "|PassSet", otherKey + "|" + HashPassword("other") + "|PassSet"});
    const QString otherBefore = storedPassword(otherKey);

    TAuthSet window;
    // Shown first, so that isVisible being false afterwards proves the window closed itself on
    // success.
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("修改登录密码"));
    QVERIFY(window.RadioButton1->isChecked());
    (administrator ? window.RadioButton1 : window.RadioButton2)->setChecked(true);
    window.Edit1->setText(password);
    window.Button1->click();
    // Button1 only opens the confirmation dialog; nothing is written until the confirmation's own
    // button is clicked with a matching password.
    TfrmVerfyPass *confirm = window.Confirmation();
    QVERIFY(confirm);
    QCOMPARE(confirm->windowTitle(), QStringLiteral("密码确认"));
    confirm->Edit1->setText(password);
    confirm->Button1->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"修改成功！"});
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(!window.isVisible());

    const QStringList rows = paramRows(key);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().endsWith("|PassSet"));
    const QString stored = storedPassword(key);
    // An empty password is stored as an empty value, and CheckPassword still accepts it for an
    // empty typed password. Any other password is stored hashed, without the plain text.
    if (password.isEmpty()) {
        QCOMPARE(stored, QString());
    } else {
        QVERIFY(IsHashedPassword(stored));
        QVERIFY(!stored.contains(password));
    }
    QVERIFY(CheckPassword(stored, password));
    QVERIFY(!CheckPassword(stored, "old"));
    QCOMPARE(storedPassword(otherKey), otherBefore);

    // The next login of that role takes the new password.
    QVERIFY(logsIn(administrator, password));
    QVERIFY(!logsIn(administrator, "old"));
    QVERIFY(logsIn(!administrator, "other"));
}

void TestOperatorWindows::confirmationMismatchWritesNothing()
{
    AddParamRows({"Administrator|" + HashPassword("old") + "|PassSet"});
    const QString before = storedPassword("Administrator");

    TAuthSet window;
    window.Edit1->setText("new");
    window.Button1->click();
    TfrmVerfyPass *confirm = window.Confirmation();
    QVERIFY(confirm);
    // Differs from "new" only in case, so the comparison must be case-sensitive to reject it.
    confirm->Edit1->setText("New");
    confirm->Button1->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"两次输入的密码不对！"});
    QVERIFY(!confirm->Confirmed);
    // After a mismatch the confirmation stays open for another try instead of closing.
    QVERIFY(confirm->isVisible());

    // Cancelling the confirmation leaves the password as it was.
    confirm->Button2->click();
    // Polls while processing events, so the check passes even if the confirmation is removed only
    // after the event loop runs.
    QTRY_VERIFY(!window.Confirmation());
    QCOMPARE(storedPassword("Administrator"), before);
    QVERIFY(m_folder->takeMessages().isEmpty());
    QVERIFY(logsIn(true, "old"));
}

void TestOperatorWindows::operatorSetsOperatorPasswordOnly()
{
    AddParamRows({"Administrator|" + HashPassword("admin") + "|PassSet"});
    const QString adminBefore = storedPassword("Administrator");
    IsOperator = 1;

    TAuthSet window;
    // In operator mode the administrator choice is disabled and the operator choice is
    // preselected.
    QVERIFY(window.RadioButton2->isChecked());
    QVERIFY(!window.RadioButton1->isEnabled());
    // Even with the administrator's choice forced, the operator's key is written.
    window.RadioButton1->setChecked(true);
    window.Edit1->setText("mine");
    // Calls ChangePassword directly, skipping the confirmation. The operator's key, DataOperation,
    // is written even though RadioButton1 was forced on.
    QVERIFY(window.ChangePassword());
    QCOMPARE(storedPassword("Administrator"), adminBefore);
    QVERIFY(CheckPassword(storedPassword("DataOperation"), "mine"));
}

void TestOperatorWindows::failedWriteKeepsOldPassword()
{
    AddParamRows({"Administrator|" + HashPassword("old") + "|PassSet"});
    const QString before = storedPassword("Administrator");
    // The trigger aborts any insert of the Administrator row, so the password write fails inside
    // the database.
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on tParamSet when new.name='Administrator' "
                             "begin select raise(abort, 'refused'); end"));

    TAuthSet window;
    window.show();
    window.Edit1->setText("new");
    // On failure ChangePassword returns false, shows the failure message and leaves the window
    // open. The old hash stays in place and still logs in.
    QVERIFY(!window.ChangePassword());
    QCOMPARE(m_folder->takeMessages(), QStringList{"操作失败"});
    QVERIFY(window.isVisible());
    QCOMPARE(storedPassword("Administrator"), before);
    QVERIFY(logsIn(true, "old"));
    // An empty password is still refused after the failed write.
    QVERIFY(!logsIn(true, ""));
}


// QTEST_MAIN supplies main(), creates the application object and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOperatorWindows)
#include "tst_operatorwindows.moc"
