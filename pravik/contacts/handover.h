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
// The sender windows belong to the message-sending part of the program; each
// registers its opener with SenderHook(kind). Until one is registered, the
// hand-over stages the rows and opens nothing.
#include "sending/staging.h"

#include <QString>

#include <functional>

#include "send/sendstate.h"

class QWidget;

// The kinds as the contact list numbers them; Sms is the list's own SMS button.
enum class SenderKind { Fax = 0, Mail = 1, Mms = 2, Voice = 3, Sms = 4 };

// The date-greeting timer's unattended SMS hand-over (AutoSendMode and
// AutoSendContent, core/send/sendstate.h) is set with the greeting text before it
// presses the contact list's SMS button; the hand-over turns AutoSendMode off
// when there is nothing to send.

// What a sender's opener gets. The rows are staged in tempMobileAll.
struct SenderOpening {
    SenderKind kind = SenderKind::Sms;
    int staged = 0;           // rows of tempMobileAll
    QWidget *owner = nullptr; // the contact list
    // SMS only: put autoContent into the message box, press "立即发送(&N)"
    // and keep the window hidden, instead of showing it modally.
    bool autoSend = false;
    QString autoContent;
};
// The opener of one sender: creates the window (owned by owner), lets it
// show its recipient count, shows it modally (or sends unattended) and
// frees it. Senders: SMS TSendSMSForm, mail TSendMail, MMS TSendSMS2Form,
// voice TSendMail in voice mode, fax TSendFax.
using SenderOpener = std::function<void(const SenderOpening &opening)>;
SenderOpener &SenderHook(SenderKind kind);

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
    bool opened = false; // the sender's opener ran
    QString countText;  // "共" n "条不重复记录" as the progress window showed it
};

// The whole hand-over as the contact list's buttons run it: the count of
// marked contacts ("您没有选择数据，无法进行操作" when there is none; in
// AutoSendMode silently, turning it off), the progress window "导入进度",
// the main window disabled while the rows are staged, the staging, and the
// sender's opener. With ExternalCommandActive set the list (owner) is shown
// again afterwards.
HandOverResult HandOverMarkedContacts(SenderKind kind, QWidget *owner, int shownGroupId);
