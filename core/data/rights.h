#pragma once
// Operator rights. The administrator (IsOperator 0) passes every check. For
// an operator, right n (1..15) is allowed when character n of the rights
// string (tParamSet "AuthSet", memo "SysSet") is "1"; a string too short to
// hold character n refuses it. With no rights string stored, an operator is
// refused the administrator's rights (2 and 6..14) and allowed the others.
#include <QString>

constexpr int RightCount = 15;

// Rights an operator holds when no rights string is stored: 1, 3, 4, 5 and 15.
bool DefaultRight(int right);
// The rights string of the defaults ("101110000000001").
QString DefaultRights();

// The stored rights string; '' when there is none. A database failure reads
// as '' with ok (when given) false.
QString ReadRights(bool *ok = nullptr);
// Replaces the stored rights string (one transaction); false, after the
// "操作失败" box, when it could not be written.
bool SaveRights(const QString &rights);

// The check the commands call before they run: "您没有权限" or
// "只有系统管理员才能进行此操作！" when refused.
bool CheckRight(int right);
// The same decision without any message box.
bool HasRightSilently(int right);

// Commands reserved to the administrator: an operator gets
// "只有系统管理员才能进行此操作！" and false.
bool RequireAdministrator();
