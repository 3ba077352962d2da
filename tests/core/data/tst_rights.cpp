// Operator rights: what an operator may do by the stored rights string, and
// what only the administrator may.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "programfolder.h"
#include "data/rights.h"

#include <QTest>

namespace {
// The exact texts that CheckRight and RequireAdministrator show, compared with the messages
// collected by ProgramFolder.
const QString NoRight = QStringLiteral("您没有权限");
const QString AdminOnly = QStringLiteral("只有系统管理员才能进行此操作！");
} // namespace

class TestRights : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkRight_data();
    void checkRight();
    void unreadableRightsRefuseOperator();
    void administratorOnlyWindows();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TestRights::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->ok());
    // IsOperator is global; resetting it here and in cleanup keeps one test's role from reaching
    // the next.
    IsOperator = 0;
}

void TestRights::cleanup()
{
    IsOperator = 0;
    m_folder.reset();
}

// Each row: the stored rights (a null string: no row) and, per right 1..15,
// what an operator meets: y allowed, n "您没有权限", a "只有系统管理员才能进行此操作！".
void TestRights::checkRight_data()
{
    QTest::addColumn<QString>("authSet");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("operatorOutcome");
    // With no string, an empty one, or one stored under another memo, an operator keeps rights 1,
    // 3, 4, 5 and 15, and every other right is for the administrator only.
    QTest::newRow("no rights string") << QString() << "SysSet" << "yayyyaaaaaaaaay";
    QTest::newRow("empty rights string") << "" << "SysSet" << "yayyyaaaaaaaaay";
    QTest::newRow("string under another memo") << "111111111111111" << "PassSet" << "yayyyaaaaaaaaay";
    // Each character maps to the right at its position, and '1' grants it. "101110000000001"
    // therefore allows 1, 3, 4, 5 and 15.
    QTest::newRow("contacts, import, export records") << "101110000000001" << "SysSet" << "ynyyynnnnnnnnny";
    QTest::newRow("all granted") << "111111111111111" << "SysSet" << "yyyyyyyyyyyyyyy";
    QTest::newRow("none granted") << "000000000000000" << "SysSet" << "nnnnnnnnnnnnnnn";
    // Rights past the end of a short string are refused with NoRight.
    QTest::newRow("short string") << "11" << "SysSet" << "yynnnnnnnnnnnnn";
    // Only the character '1' grants, so 'x', ' ', 'Y' and '2' refuse; the 16th character is past
    // right 15 and ignored.
    QTest::newRow("other characters") << "1x1 Y10000000002" << "SysSet" << "ynynnynnnnnnnnn";
}

void TestRights::checkRight()
{
    QFETCH(QString, authSet);
    QFETCH(QString, memo);
    QFETCH(QString, operatorOutcome);
    // A null authSet means no AuthSet row at all. takeMessages then clears anything collected
    // while setting up.
    if (!authSet.isNull())
        AddParamRows({"AuthSet|" + authSet + "|" + memo});
    m_folder->takeMessages();

    for (int role = 0; role <= 1; ++role) {
        IsOperator = role;
        for (int n = 1; n <= RightCount; ++n) {
            // Role 0 is not an operator and is expected to hold every right.
            const QChar outcome = role == 0 ? QLatin1Char('y') : operatorOutcome.at(n - 1);
            const QString context = QStringLiteral("role %1 right %2").arg(role).arg(n);
            QVERIFY2(HasRightSilently(n) == (outcome == 'y'), qPrintable(context));
            QVERIFY2(m_folder->takeMessages().isEmpty(), qPrintable(context));
            // CheckRight must give the same answer as HasRightSilently. On refusal it shows
            // exactly one message, and on success it shows none.
            QVERIFY2(CheckRight(n) == (outcome == 'y'), qPrintable(context));
            const QStringList expected = outcome == 'n' ? QStringList{NoRight}
                                         : outcome == 'a' ? QStringList{AdminOnly}
                                                          : QStringList{};
            QCOMPARE(m_folder->takeMessages(), expected);
        }
    }
}

void TestRights::unreadableRightsRefuseOperator()
{
    AddParamRows({"AuthSet|111111111111111|SysSet"});
    // With the table gone the rights cannot be read: the operator is refused, and only CheckRight
    // reports the failure.
    ExecSqlStatement("drop table tParamSet");
    m_folder->takeMessages();

    IsOperator = 1;
    QVERIFY(!HasRightSilently(1));
    QVERIFY(m_folder->takeMessages().isEmpty());
    QVERIFY(!CheckRight(1));
    QCOMPARE(m_folder->takeMessages(), QStringList{"读表失败"});
    IsOperator = 0;
    // Without the operator role, the unreadable table does not matter.
    QVERIFY(CheckRight(9));
    QVERIFY(HasRightSilently(9));
    QVERIFY(m_folder->takeMessages().isEmpty());
}

void TestRights::administratorOnlyWindows()
{
    IsOperator = 1;
    // For an operator, RequireAdministrator shows AdminOnly and returns false; for the
    // administrator it returns true and shows nothing.
    QVERIFY(!RequireAdministrator());
    QCOMPARE(m_folder->takeMessages(), QStringList{AdminOnly});
    IsOperator = 0;
    QVERIFY(RequireAdministrator());
    QVERIFY(m_folder->takeMessages().isEmpty());
}

QTEST_MAIN(TestRights)
#include "tst_rights.moc"
