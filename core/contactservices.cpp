/*
 * Holds process-wide contact globals and decides which contact view applies.
 */
#include "contactservices.h"

#include "datamodule.h"
#include "mainwindow.h"

int ContactEditSource = 2;
int ChooserContactId = 0;
int ExternalCommandActive = 0;

int ContactViewId()
{
    if (Form1 && Form1->CurrentViewId > 0)
        return Form1->CurrentViewId;
    const QString value = QueryString(QStringLiteral("select [value] from tParamSet where name=?"), {QStringLiteral("defaultview")});
    bool ok = false;
    const int view = value.trimmed().toInt(&ok);
    // A missing, empty or non-numeric defaultview setting, such as "5a", falls back to 66.
    return ok ? view : 66;
}
