#pragma once
// Opening a stored message record again in the sender of its kind: the
// resend and forward buttons of the record panels and the drafts box.
//
// The senders are reached through hooks that the main window sets, so that
// this code does not depend on the sender windows. A hook that is not set
// opens nothing.
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <optional>

// The sender kinds: 0 SMS (also any other value), 1 fax, 2 e-mail, 3 voice, 4 MMS.
enum RecordKind { SmsSenderKind = 0, FaxSenderKind = 1, MailSenderKind = 2, VoiceSenderKind = 3, MmsSenderKind = 4 };

// "短信", "传真", "邮件", "语音" or "彩信".
QString SenderKindName(int kind);

// What a sender is opened with.
struct RecordToOpen {
    int Kind = SmsSenderKind;
    int DraftSmsId = -1;    // the record the message replaces; -1 for a new one
    int DraftPhoneId = -1;  // the recipient row sent again; -1 otherwise
    bool RecipientsFromRecord = false; // the recipients were staged in tempMobileAll
    bool SurveySms = false;            // SMS: a survey message
    bool SkipRecipientCheck = false;   // SMS: leave the staged recipients as they are
    bool Unsigned = false;  // SMS: the text goes into the unsigned memo ("不签名短信：")
    // The record's fields: SMSContentAll (text, subject or fax file),
    // MailContent, Priority, PrepareField1, PrepareField2 and, for MMS,
    // fcount, pic1..pic5, mid1..mid5, txt1..txt5, t1..t5.
    QSqlRecord Record;
};

struct RecordOpenerHooks {
    // Each shows its sender modally and returns when it is closed.
    std::function<void(const RecordToOpen &)> openSms;   // TSendSMSForm
    std::function<void(const RecordToOpen &)> openFax;   // TSendFax
    std::function<void(const RecordToOpen &)> openMail;  // TSendMail
    std::function<void(const RecordToOpen &)> openVoice; // TSendMail with VoiceMode 1
    std::function<void(const RecordToOpen &)> openMms;   // TSendSMS2Form
};
RecordOpenerHooks &RecordOpeners();
// The hook that opens the sender of kind (SMS for any other value).
const std::function<void(const RecordToOpen &)> &RecordOpenerOf(int kind);

// Opens record (the current row of a tSMSLists query, with SMSContentAll and
// smsID; smsPhoneId, phone, ContactName and ContactID when no recipients are
// given) in the sender of kind.
//  withRecipients: stage the recipients in tempMobileAll (emptied first);
//  asNew: with recipients given, the sender saves a new record (DraftSmsId -1);
//  recipientsOfSmsId: the record's recipient rows (tSMSListsChild of that
//  smsId); without it the record's own row is the recipient.
// Nothing to open (no record, or recipients given but none there) shows
// "没有要重发或转发的" + kind name + "!".
void ResendOrForward(bool withRecipients, bool asNew, const QSqlRecord &record, bool surveySms, int kind,
                     bool noPhoneId, std::optional<int> recipientsOfSmsId);
