#pragma once
// Installs the openers of the senders: the SMS, MMS, e-mail and voice, and fax
// windows for the contact list's hand-over (SenderHook) and for records
// opened again (RecordOpeners), and the send entry's channel switch of the
// open SMS window. The main window does it when it is created. Main thread.
void InstallSenderOpeners();
