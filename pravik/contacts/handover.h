#pragma once
// Hand-over of the contact list's marked contacts (TableContacts.selected)
// to a sender: the SMS, mail, MMS, voice and fax windows all read their
// recipients from tempMobileAll, so a hand-over empties it, fills it from
// the marked contacts of the group shown, and opens the sender on it.
//
// What each sender receives (one row per number, as the staging rules of
// pravik/sending/staging.h give it: white space removed, empty numbers skipped,
// the largest name and id per number, iType 1 for a number starting "0"):
//
//   SMS    ContactMobil1 and the extra number columns named by sTel1/sTel2;
//          a number found in two columns is staged once
//   mail   Email
//   MMS    ContactMobil1, only 11-digit mobile numbers ("13", "15", "18")
//   voice  ContactMobil1
//   fax    CoFax, without the numbers beginning "00"
//
// The staging of one hand-over is one transaction: either every row is
// staged or tempMobileAll is left as it was (after "操作失败").
//
// The senders open through sending/senderopeners.h, owned by the contact list.
#include "sending/senderopeners.h"
#include "sending/staging.h"

#include <QString>

#include "send/sendstate.h"

class QWidget;

// The date-greeting timer's unattended SMS hand-over (AutoSendMode and
// AutoSendContent, core/send/sendstate.h) is set with the greeting text before it
// presses the contact list's SMS button: the SMS window then sends that text
// without showing itself (SendSmsUnattended). The hand-over turns AutoSendMode
// off when there is nothing to send.

// The condition (with "?" for the group id) that selects the marked
// contacts of the group shown; 8 (all contacts) takes every marked contact.
QString MarkedContactsCondition(int shownGroupId, QVariantList *params);
// Number of marked contacts of the group shown.
int CountMarkedContacts(int shownGroupId);

// Empties tempMobileAll and stages the marked contacts of the group shown
// for the sender, in one transaction. Returns the rows staged, or -1 (after
// "操作失败") when the database failed; tempMobileAll is then unchanged.
int StageMarkedForSender(SenderKind kind, int shownGroupId, const StagingProgress &progress = {});

struct HandOverResult {
    int marked = 0;     // marked contacts in the group shown
    int staged = -1;    // rows staged; -1 when nothing was staged
    bool opened = false; // the sender was opened (or sent unattended)
    QString countText;  // "共" n "条不重复记录" as the progress window showed it
};

// The whole hand-over as the contact list's buttons run it: the count of
// marked contacts ("您没有选择数据，无法进行操作" when there is none; in
// AutoSendMode silently, turning it off), the progress window "导入进度",
// the main window disabled while the rows are staged, the staging, and the
// sender. With ExternalCommandActive set the list (owner) is shown
// again afterwards.
HandOverResult HandOverMarkedContacts(SenderKind kind, QWidget *owner, int shownGroupId);
