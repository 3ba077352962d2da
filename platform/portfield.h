#pragma once
// Port fields that say why they refuse a key: a typed digit or a paste that
// would take the field's number past the highest port it takes is refused
// with a message box, where the field's validator, its spin box or its
// length alone would drop (or cut) it without a word.
#include <QString>

class QWidget;

// field: a line edit, or a spin box (its line edit gets the filter).
void RefusePortsPast(QWidget *field, int highest, const QString &message);
