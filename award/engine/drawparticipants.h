#pragma once
// Where the draw's participants come from: numbers typed in or loaded from a
// text file (de-duplicated before they are saved), and the senders of SMS the
// main program received in a time window. Also the blacklist file.
#include <QDateTime>
#include <QStringList>

namespace Draw {

// Each non-empty line once, as text (a leading "0" stays), in the order of
// first occurrence; blanks around a line are dropped.
QStringList DistinctNumbers(const QStringList &lines);

// Saves the participant list de-duplicated as mobile.txt (an empty list
// writes an empty file).
bool SaveParticipants(const QStringList &lines);

// Senders of the received SMS (tSMSLists.SMSType 2, one per tSMSListsChild
// row) sent from the start of the minute of from to the end of the minute of
// to, newest first, a sender once per message. ok is false when the database
// cannot be read.
QStringList ReceivedSenders(const QDateTime &from, const QDateTime &to, bool *ok = nullptr);

// Appends the senders to the lines of mobile.txt and saves it; false when the
// database cannot be read (mobile.txt is then left as it was).
bool AppendReceivedSenders(const QDateTime &from, const QDateTime &to);

} // namespace Draw
