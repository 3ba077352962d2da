#pragma once
// The senders as the rest of the main program opens them on the recipients
// staged in tempMobileAll: the contact list's hand-over and the main window's
// and the messenger's send commands call OpenSender; records opened again
// reach the SMS, MMS, e-mail and voice, and fax windows through the core's
// RecordOpeners, which InstallSenderOpeners fills. Main thread.
class QString;
class QWidget;

// The kinds as the contact list numbers them; Sms is the list's own SMS button.
enum class SenderKind { Fax = 0, Mail = 1, Mms = 2, Voice = 3, Sms = 4 };

// Opens the sender of kind on the staged rows: the window (owned by owner)
// shows its recipient list and count, runs modally and is freed. SMS
// TSendSMSForm, mail TSendMail, MMS TSendSMS2Form (which keeps only the
// mobile numbers it can send to), voice TSendMail in voice mode, fax TSendFax.
void OpenSender(SenderKind kind, QWidget *owner);

// The date greeting's unattended SMS: the SMS window (owned by owner, never
// shown) takes content into its message box and presses "立即发送(&N)"
// without checking the numbers. True when the send entry reported success.
bool SendSmsUnattended(QWidget *owner, const QString &content);

// Fills the core's record openers with the senders opened on a stored record,
// and the send entry's channel switch of the open SMS window. The main window
// does it when it is created.
void InstallSenderOpeners();
