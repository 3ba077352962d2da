/*
 * Holds the main program's shared contact-book state, and picks the grid view: the main window's
 * choice first, then tParamSet's stored default.
 */
#include "core/contacts/contactservices.h"

#include "data/datamodule.h"

int ContactEditSource = 2;
int ChooserContactId = 0;
int ExternalCommandActive = 0;
std::function<int()> ShownContactViewId;

int ContactViewId()
{
    if (const int shown = ShownContactViewId ? ShownContactViewId() : 0; shown > 0)
        return shown;
    const QString value = QueryString(QStringLiteral("select [value] from tParamSet where name=?"), {QStringLiteral("defaultview")});
    bool ok = false;
    // Trimmed first, so " 70 " gives 70; an empty or non-numeric value falls back to 66.
    const int view = value.trimmed().toInt(&ok);
    return ok ? view : 66;
}
