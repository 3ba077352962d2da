/*
 * Decides whether the current operator holds a numbered right, read from a string of '0' and '1'
 * flags in tParamSet where character n-1 stands for right n. IsOperator == 0 passes every check
 * without a read. CheckRight shows a message when it refuses and HasRightSilently does not; they
 * read the string in different ways, but decide() applies the same rules to both.
 */
#include "data/rights.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "data/settings.h"

#include <QSqlQuery>

namespace {

const QString RightsKey = QStringLiteral("AuthSet");
const QString RightsMemo = QStringLiteral("SysSet");
const QString RightsQuery = QStringLiteral("select value from tParamSet where name=? and memo=?");

enum class Decision { Allowed, NoRight, AdministratorOnly, Unreadable };

// Example: rights "10110" allow right 3 (character 2 is '1') and refuse right 6, past the end.
// With an empty string, rights 2 and 6 to 14 are the administrator's only; every other right is
// allowed.
Decision decide(int right, const QString &rights, bool readOk)
{
    if (IsOperator == 0)
        return Decision::Allowed;
    // A rights string that cannot be read grants an operator nothing.
    if (!readOk)
        return Decision::Unreadable;
    if (rights.isEmpty())
        return (right == 2 || (right >= 6 && right <= 14)) ? Decision::AdministratorOnly : Decision::Allowed;
    if (right >= 1 && right <= rights.size() && rights.at(right - 1) == QLatin1Char('1'))
        return Decision::Allowed;
    return Decision::NoRight;
}

// The rights string without any message box.
QString readRightsSilently(bool *ok)
{
    QString value;
    bool done = false;
    // A missing or closed data module leaves ok false, so the operator gets nothing.
    if (DataModule1 && DataModule1->isOpen()) {
        QSqlQuery query(DataModule1->ADOConnection1());
        done = query.prepare(RightsQuery);
        query.addBindValue(RightsKey);
        query.addBindValue(RightsMemo);
        done = done && query.exec();
        // No row leaves value empty with ok true, so decide() treats it as an empty rights string.
        if (done && query.next())
            value = FieldToString(query.value(0));
    }
    *ok = done;
    return value;
}

} // namespace

bool DefaultRight(int right)
{
    // Rights 1, 3, 4, 5 and 15.
    return right == 1 || right == 3 || right == 4 || right == 5 || right == 15;
}

QString DefaultRights()
{
    // One character per right from 1 to RightCount, in order.
    QString rights;
    for (int n = 1; n <= RightCount; ++n)
        rights += DefaultRight(n) ? QLatin1Char('1') : QLatin1Char('0');
    return rights;
}

QString ReadRights(bool *ok)
{
    // ok is false when the read fails.
    return QueryString(RightsQuery, {RightsKey, RightsMemo}, ok);
}

bool SaveRights(const QString &rights)
{
    return SetParam(RightsKey, rights, RightsMemo);
}

bool CheckRight(int right)
{
    bool readOk = true;
    // The administrator passes without reading anything.
    const QString rights = IsOperator == 0 ? QString() : ReadRights(&readOk);
    switch (decide(right, rights, readOk)) {
    case Decision::Allowed:
        return true;
    case Decision::NoRight:
        MsgBox::Show(QStringLiteral("您没有权限"), QStringLiteral("提示"));
        return false;
    case Decision::AdministratorOnly:
        MsgBox::Show(QStringLiteral("只有系统管理员才能进行此操作！"), QStringLiteral("提示"));
        return false;
    case Decision::Unreadable:
        // The read routine has shown "读表失败".
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

bool HasRightSilently(int right)
{
    bool readOk = true;
    const QString rights = IsOperator == 0 ? QString() : readRightsSilently(&readOk);
    return decide(right, rights, readOk) == Decision::Allowed;
}

bool RequireAdministrator()
{
    // Only IsOperator == 0 passes; the rights string plays no part.
    if (IsOperator == 0)
        return true;
    MsgBox::Show(QStringLiteral("只有系统管理员才能进行此操作！"), QStringLiteral("提示"));
    return false;
}
