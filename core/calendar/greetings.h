#pragma once
// Date-triggered greetings: the five greeting kinds (birthday, three user
// dates, special date), each with a template in tParamSet (value = text with
// "<%" display name "%>" fields, memo = send time hhmmss) and a lead in days
// (Beforeday1..5). The main window's one-minute timer calls
// TGreetingTimer::Tick, which sends each kind's greetings once its send time
// of the day has come.
//
// A greeting goes out once per kind, contact and occasion (the contact's
// date in the year of the target day): table GreetingSent remembers each
// one before it is handed to the send, so a second tick of the same minute,
// a restart, or a tick that comes late (a skipped minute, a busy program)
// sends nothing twice, and a late tick still sends what is due that day.
// A contact is due when its date's month and day are the target's
// (today + lead); a 29 February date is due on 28 February of other years.
//
// Also the pieces the date search window shares: the one-pass merge of
// contact fields and the cut into SMS parts.
//
// No widgets; main thread only.
#include "send/personalsend.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TGreetingKind {
    int Kind;            // 1..5
    QString TemplateKey; // birthdaysms, dateUserDef1sms, ...
    QString Column;      // the contact's date column
    QString LeadKey;     // Beforeday1..5 (memo SysSet)
};
// The five kinds in the order the timer handles them.
const QList<TGreetingKind> &GreetingKinds();

// The main window's flags: a kind is on while its template key exists.
extern bool BirthdayGreetingOn, UserDate1GreetingOn, UserDate2GreetingOn, UserDate3GreetingOn,
    SpecialDateGreetingOn;
bool &GreetingOn(int kind);
// Sets the five flags from tParamSet.
void LoadGreetingKinds();

// ---- merge and parts ------------------------------------------------------------------

// The merge fields of the contact views: column name and display name of
// grid view 66, in column order.
QList<QPair<QString, QString>> MergeFieldColumns();
// The values of one contact by display name (empty when there is no such
// contact). Columns are read by name, never from display names in SQL.
QHash<QString, QString> ContactMergeValues(int contactId, const QList<QPair<QString, QString>> &columns);
// Replaces every "<%" name "%>" of text, left to right in one pass, by the
// value of that display name (empty when there is none); "性别" gives "先生"
// for "男" and "女士" otherwise. Inserted values are never scanned again, so
// a value holding "<%...%>" stays as it is.
QString MergeTemplate(const QString &text, const QHash<QString, QString> &values);
// The SMS parts of text to phone, each followed by "[" signature "]" when
// signed: a number starting with "0" is cut at PhsSmsLength, any other at
// SmsLength, both less the block, so no part outgrows its length.
QStringList GreetingParts(const QString &text, const QString &phone, bool signedText, const QString &signature);

// ---- due contacts and the timer ---------------------------------------------------------

struct TDueContact {
    int ContactId = 0;
    QString Mobile;
};
// Contacts of column (one of the kinds' columns) whose date falls on target's month and day.
QList<TDueContact> DueGreetingContacts(const QString &column, const QDate &target);

class TGreetingTimer {
public:
    // The clock; tests inject their own.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Hands a kind's greeting rows to the personal send, unattended. False
    // when the send did not start (nothing went out); the default goes
    // through the send entry with a list of its own.
    std::function<bool(const QList<TPersonalRow> &rows)> Send;

    // The timer's tick (riqiTimerTimer): nothing while a tick, a send or the
    // personal send window is busy; else each kind that is on.
    void Tick();
    // One kind: sends the greetings that are due now and not sent yet, their
    // parts signed with CompanySignature while SignatureMode is on; the
    // number of contacts greeted.
    int SelectGreetingContacts(const TGreetingKind &kind);
    bool Busy = false;
};
TGreetingTimer &GreetingTimer();

// The send the timer uses by default: the rows through the send entry as
// the personal send list, silently.
bool SendGreetingRows(const QList<TPersonalRow> &rows);
