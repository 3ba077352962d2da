#pragma once
// The senders as the rest of the main program opens them. On the recipients
// staged in tempMobileAll: the contact list's hand-over and the main window's
// and the messenger's send commands call OpenSender. On a stored message
// record: the record panels and the drafts box call ResendOrForward for
// their resend and forward buttons and to open a draft, which opens the SMS,
// fax, e-mail, voice or MMS window filled in from the record. Every sender
// runs modally (ExecModal) and is freed when it is closed. Main thread.
#include <QSqlRecord>

#include <optional>

class QString;
class QWidget;

// The kinds as the contact list numbers them; Sms is the list's own SMS button.
enum class SenderKind { Fax = 0, Mail = 1, Mms = 2, Voice = 3, Sms = 4 };

// Opens the sender of kind on the staged rows: the window (owned by owner)
// shows its recipient list and count, runs modally and is freed. SMS
// TSendSMSForm, mail TSendMail, MMS TSendSMS2Form (which keeps only the
// mobile numbers it can send to), voice TSendMail in voice mode, fax TSendFax.
void OpenSender(SenderKind kind, QWidget *owner);

// The value-added services' senders, for the main window's commands and the
// messenger's: the sender of a service (MailService, FaxService,
// MmsService, VoiceService of serviceguards.h; Sms for any other), whether
// a window of it is open (the e-mail window serves voice too), and the
// checks before it opens, each telling the user why not: the server that
// offers the services is chosen, the gateway is reached over sockets, and
// the service is open for the account.
SenderKind ServiceSenderKind(int service);
bool ServiceSenderOpen(int service);
bool ServiceSenderAllowed(int service);

// The date greeting's unattended SMS: the SMS window (owned by owner, never
// shown) takes content into its message box and presses "立即发送(&N)"
// without checking the numbers. True when the send entry reported success.
bool SendSmsUnattended(QWidget *owner, const QString &content);

// Fills the send entry's channel switch of the open SMS window. The main
// window does it when it is created.
void InstallSenderOpeners();

// ---- stored records opened again ----

// The kinds of stored records: 0 SMS (also any other value), 1 fax, 2 e-mail, 3 voice, 4 MMS.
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

// record opened in the sender of kind (SMS for any other value): for SMS
// the staged recipients stay as they are, the survey mode is surveySms, and
// the text goes into the unsigned memo when SignatureMode is on and it does
// not end with "[" + CompanySignature + "]".
RecordToOpen RecordToOpenOf(const QSqlRecord &record, int kind, bool surveySms);

// Opens the sender of record.Kind, owned by the main window, on the
// recipients staged in tempMobileAll, filled in from record: the SMS
// TSendSMSForm (the text in the signed or unsigned memo), fax TSendFax (the
// document), e-mail and voice TSendMail (subject, body, attachment or voice
// file, mail type, priority), MMS TSendSMS2Form (subject and frames).
void OpenRecordInSender(const RecordToOpen &record);

// How ResendOrForward takes a record.
struct ResendOptions {
    // Stage the record's recipients in tempMobileAll (a resend; emptied first
    // in any case, so that a forward opens with no recipient).
    bool WithRecipients = false;
    // With RecipientsOfSmsId: the sender saves a new record (DraftSmsId -1)
    // instead of replacing this one.
    bool AsNew = false;
    // SMS: the message is a survey again.
    bool SurveySms = false;
    // Without RecipientsOfSmsId: the record's own recipient row (smsPhoneId)
    // is not the one sent again.
    bool NoPhoneId = false;
    // The record's recipient rows (tSMSListsChild of that smsId); without it
    // the record's own row (phone, ContactName, ContactID) is the recipient.
    std::optional<int> RecipientsOfSmsId;
};

// Opens record (the current row of a tSMSLists query, with SMSContentAll and
// smsID; smsPhoneId, phone, ContactName and ContactID when no recipients are
// given) in the sender of kind. Nothing to open (no record, or recipients
// given but none there) shows "没有要重发或转发的" + kind name + "!".
void ResendOrForward(const QSqlRecord &record, int kind, const ResendOptions &options);
