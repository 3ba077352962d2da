#pragma once
// What the chat display and the history files make of a chat message: the
// text as HTML (every character escaped, faces as pictures, web addresses as
// links), the message block with its sender line, and the per-conversation
// history file, an XML log in GB2312 that History.xsl renders:
//   <history folder>/<own id>/<peer id>.xml      conversations between listed users
//   <history folder>/<own id>/qun<group id>.xml  group rooms
// Writing a history file never fails silently: every write returns what
// went wrong, and the window that asked reports it.
#include "messenger/engine/chatrecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The display text of a message: "<", ">", "&" and quotes escaped, a line
// break as "&nbsp;<br>", a blank as "&nbsp;", face codes as the faces'
// pictures, and every address that starts with "http://" or "https://" as a
// link up to the next blank or line break (the address escaped inside the link).
QString TextToHtml(const QString &text);
// A link of the page: <a href title>text</a>, the address escaped.
QString LinkHtml(const QString &href, const QString &title, const QString &text);
// 0x00BBGGRR as "RRGGBB".
QString RgbHex(qint32 bgr);
// The style of a message's text: "font-family:...;color:#RRGGBB;font-size:9pt"
// and ";font-weight:bold", ";font-style:italic", ";text-decoration: underline  line-through ".
QString MessageStyle(const ChatRecord &record);
// The date and time texts of messages and history entries.
QString ChatDateText(const QDateTime &time);
QString ChatTimeText(const QDateTime &time);
// One message block: the sender line (the name a "SenderName_" link unless
// nameLink is off) and the text in the record's font.
QString MessageBlockHtml(const ChatRecord &record, const QString &name, bool nameLink);

// One entry of a history file.
struct HistoryMessage {
    QDateTime time;
    qint32 senderId = 0;
    QString fromName, toName;
    QString style;
    QString text;
};

namespace ChatHistory {
// "qun" + group id + ".xml" for a group room, else peer id + ".xml".
QString FileName(qint32 peerId, qint32 groupId);
// The own user's folder below the history folder.
QString UserFolder(const QString &historyFolder, qint32 ownId);
QString FilePath(const QString &historyFolder, qint32 ownId, qint32 peerId, qint32 groupId);
// Appends one entry; a new file starts with its four lines naming firstId
// and lastId. Returns an empty text, or what went wrong.
QString Append(const QString &path, qint32 firstId, qint32 lastId, const HistoryMessage &message);
// The entries of a history file; error gets what went wrong (an empty list then).
QList<HistoryMessage> Read(const QString &path, QString *error = nullptr);

// A history file read at once and its entries found, but each entry parsed
// only when asked for: a long history opens in the time it takes to read it.
class Index {
public:
    // False (with what went wrong) when the file cannot be read or is no history.
    bool open(const QString &path, QString *error = nullptr);
    int count() const { return std::max(0, int(m_starts.size()) - 1); }
    // Entries first to last - 1 (cut to what there is).
    QList<HistoryMessage> messages(int first, int last, QString *error = nullptr) const;

private:
    // GB2312 (and UTF-8) keep every byte below 0x80 as ASCII, so entries are
    // found in the file's bytes without decoding them; a page reads its own part.
    QString m_path;
    bool m_utf8 = false;
    QList<qsizetype> m_starts; // where each "<Message" starts, and the end of the last one
};

// What writing a chat record needs to know besides the record.
struct Names {
    QString historyFolder;
    qint32 ownId = 0;
    QString ownName;
    QString peerName;   // the other side: the sender of a received record, the recipient of a sent one
    QString groupName;  // the group room's name (sent records of group rooms)
};
// Writes a chat record to the history of its conversation: a record whose
// recipient is the own user counts as received, any other as sent. Returns
// an empty text, or what went wrong (with the file's path).
QString Write(const ChatRecord &record, const Names &names);
// The entry a chat record makes.
HistoryMessage FromRecord(const ChatRecord &record, const Names &names);
} // namespace ChatHistory

// The page the history viewer shows: each entry's sender line and its text
// in its style, as the installation's History.xsl lays them out.
QString HistoryPageHtml(const QList<HistoryMessage> &messages);
