// The main window's work area: one embedded panel at a time.
#include "records/chargerecordspanel.h"
#include "pravik/contacts/contactlistpanel.h"
#include "records/draftspanel.h"
#include "widgets/embeddedpanel.h"
#include "records/failedrecordspanel.h"
#include "records/inboxpanel.h"
#include "shell/mainwindow.h"
#include "shell/networkpanel.h"
#include "sending/schedulepanel.h"
#include "records/sentrecordspanel.h"
#include "shell/staticcontactspanel.h"
#include "shell/staticsmspanel.h"
#include "records/surveyrecordspanel.h"
#include "sending/tasklistpanel.h"

#include <QLayout>

namespace {

// The window of panel n, owned by the work area; null for any other n.
TEmbeddedPanelForm *createPanel(int n, QWidget *owner, int value)
{
    switch (n) {
    case 1: return new TfrmPerson(owner);
    case 2: return new TfrmSMS(owner);
    case 3: return new Tdaytablefom(owner);
    case 4: {
        auto *list = new TContactListsForm(owner);
        list->ShownGroupId = value;
        return list;
    }
    case 5: return new Ttasklist(owner);
    case 6: {
        auto *failed = new TsendLIB(owner);
        failed->NodeCode = value;
        return failed;
    }
    case 7: {
        auto *sent = new Tsendsuccess(owner);
        sent->NodeCode = value;
        return sent;
    }
    case 8: return new Treceivedfom(owner);
    case 9: return new TsendFee_(owner);
    case 10: {
        auto *drafts = new TsenddraftForm(owner);
        drafts->NodeCode = value;
        return drafts;
    }
    case 11: return new TSMSSearch(owner);
    case 12: return new TNET(owner);
    default: return nullptr;
    }
}

} // namespace

void TForm1::ShowPanel(int n, int value)
{
    // 1. No drawing while the panels change (the creation draws nothing anyway).
    const bool lock = !StartingUp && Panel2->updatesEnabled();
    if (lock)
        Panel2->setUpdatesEnabled(false);

    // 2. Remove the panel on show: its top panel, then its window. Both go
    // once control is back in the event loop, so that a panel's own button
    // may switch panels.
    if (auto *old = qobject_cast<TEmbeddedPanelForm *>(PanelForm)) {
        if (auto *net = qobject_cast<TNET *>(old))
            net->StopPage();
        if (old->Panel1) {
            Panel2->layout()->removeWidget(old->Panel1);
            old->Panel1->hide();
            old->Panel1->setParent(old);
        }
        old->deleteLater();
    }
    PanelForm = nullptr;
    ContactListsForm = nullptr;
    senddraftForm = nullptr;
    CurrentPanel = 0;

    // 3. Create panel n and move its top panel into the work area.
    if (TEmbeddedPanelForm *form = createPanel(n, Panel2, value)) {
        PanelForm = form;
        if (n == 4)
            ContactListsForm = static_cast<TContactListsForm *>(form);
        if (n == 10)
            senddraftForm = static_cast<TsenddraftForm *>(form);
        form->Panel1->setParent(Panel2);
        Panel2->layout()->addWidget(form->Panel1);
        form->Panel1->show();
        CurrentPanel = n;
    }

    // 4.
    if (lock)
        Panel2->setUpdatesEnabled(true);
}
