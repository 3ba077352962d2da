/*
 * Fills the hook tables of the contact list, the contact record window, the system settings, the
 * batch date search and the group chooser with openers from other modules, so those windows reach
 * dialogs they do not include. Most hooks are overwritten on each call; the internet phone hook is
 * set only when empty, so an opener set earlier stays. The hooks that need the main window hold it
 * through a QPointer and do nothing once that window is destroyed.
 */
#include "shell/contacttoolhooks.h"

#include "contacts/contactlistpanel.h"
#include "contacts/contactrecordwindow.h"
#include "contacts/contactsettings.h"
#include "sending/datesearchwindow.h"
#include "contacts/groupchooser.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "contacts/numbertools.h"
#include "suite/suitelinks.h"
#include "shell/systemsettings.h"
#include "contacts/viewdialogs.h"
#include "sending/phonewindow.h"

#include <QLabel>
#include <QPointer>

void RegisterContactToolHooks(TForm1 *form)
{
    auto &list = TContactListsForm::hooks();
    list.copyToGroup = &Tselectgroupform::OpenForList;
    list.numberTools = &NumberTools::Run;
    list.userFieldsDialog = &TdefineFieldFrom::OpenForList;
    list.viewsDialog = &TViewManageForm::OpenForList;
    // "网络电话": the phone window.
    if (!list.internetPhone)
        list.internetPhone = [](QWidget *, const QString &number) { OpenPhoneWindow(number); };

    QPointer<TForm1> main(form);
    NumberTools::StatusText() = [main](const QString &text) {
        if (main && main->StatusPanel1)
            main->StatusPanel1->setText(text);
    };
    TContactinfoForm::hooks().renameSpecialDate = [](TContactinfoForm *record) {
        TSpecialDateNameForm dialog(record, record);
        dialog.exec();
    };
    SysSetHooks().openOtherSettings = [](QWidget *parent) {
        TFormTel dialog(parent);
        dialog.exec();
    };
    TfrmBatchDate::hooks().chooseGroups = &Tselectgroupform2::Choose;

    // Returns an empty name when the main window's maintenance routines have no save dialog set.
    Tselectgroupform::hooks().saveFileName = [](QWidget *parent) {
        return TForm1::Maintenance().saveFileName
                   ? TForm1::Maintenance().saveFileName(parent, QStringLiteral("Microsoft   Excel   文件 (*.xlsx)"),
                                                        QString())
                   : QString();
    };
    Tselectgroupform::hooks().exportGrid = [main](QTableView *grid) {
        if (main)
            main->ExportGridToExcel(grid, 2);
    };
}
