// The chat window's display and history: message blocks, the history files
// of its conversation, the document's colour and background, the history
// viewer, and the person link of a sender's name.
#include "messenger/engine/chathistory.h"
#include "chatpage.h"
#include "chatwindow.h"
#include "historywindow.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "soundplayer.h"

#include <QApplication>
#include <QLabel>

namespace {

// Used by InitDocument when the stored CustomColor value is missing or does not parse as an
// integer.
constexpr qint32 DefaultWindowColour = 0xDE8123;


// A click on a sender's name opens the two-party conversation with that user,
// unless a person menu has taken the link over.
void installSenderLink()
{
    // The link handler table is process-wide, so one registration serves every chat window; the
    // flag keeps each later message block from registering it again.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The page passes the text after "SenderName_", so "SenderName_42" gives id "42"; a window
    // that is not a chat window, or an id that does not parse, is ignored.
    ChatPage::SetLinkHandler(QStringLiteral("SenderName"), [](QWidget *window, const QString &id) {
        auto *chat = qobject_cast<TChatingForm *>(window);
        bool ok = false;
        const qint32 user = id.toInt(&ok);
        if (!chat || !ok)
            return;
        chat->ShowPersonMenu(user);
    });
}

} // namespace

void TChatingForm::AppendMessageBlock(const QString &name, bool writeHistory, const ChatRecord &record)
{
    installSenderLink();
    // A record whose sender is 0 gets a clickable name only when the session allows replies to
    // system messages.
    const bool nameLink = record.sender != 0 || m_engine.session.AllowSystemReply;
    Page->AppendHtml(MessageBlockHtml(record, name, nameLink));
    // Sound and taskbar alert only for a window that is shown but not focused; a hidden or active
    // window appends silently.
    if (isVisible() && !isActiveWindow()) {
        const MessengerSettings &s = m_engine.session.settings;
        if (!s.dontPlaySound)
            Sound::Play(s.msgSound.isEmpty() ? QStringLiteral("Sound/Type.wav") : s.msgSound);
        QApplication::alert(this);
    }
    // History is written after the block is shown, so a failed write never keeps a message off the
    // page.
    if (writeHistory)
        WriteHistory(record);
}

bool TChatingForm::WriteHistory(const ChatRecord &record)
{
    TMessengerSession &s = m_engine.session;
    ChatHistory::Names names;
    names.historyFolder = HistoryFolderOf(s.settings);
    names.ownId = m_engine.ownId();
    const EmployeeRecord *own = s.OwnRecord();
    names.ownName = own ? own->nickname : s.settings.userName;
    // With own id 5, a record from 7 to 5 is received and the peer is 7; one from 5 to 5 counts as
    // sent, so the peer is the recipient, 5.
    const bool received = record.recipient == names.ownId && record.sender != names.ownId;
    const EmployeeRecord *peer = s.roster.FindContactById(received ? record.sender : record.recipient);
    names.peerName = peer ? peer->nickname : QString();
    if (record.block.groupId != 0) {
        const DepartmentRecord *group = s.roster.FindGroupById(record.block.groupId);
        names.groupName = group ? group->name : ConversationName();
    }
    const QString error = ChatHistory::Write(record, names);
    if (error.isEmpty()) {
        m_historyFailure.clear();
        return true;
    }
    // Reported once, until a write succeeds again: every message would repeat it.
    if (error != m_historyFailure) {
        m_historyFailure = error;
        ShowInfo(error, true);
        MsgBox::Show(error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
    }
    return false;
}

void TChatingForm::InitDocument()
{
    const QString user = m_engine.session.settings.userName;
    bool ok = false;
    // Colour and background picture are kept in two per-user stores.
    qint32 colour = MessengerStore(user + QStringLiteral("\\Init")).read(QStringLiteral("CustomColor")).toInt(&ok);
    if (!ok)
        colour = DefaultWindowColour;
    const QString background = MessengerStore(user + QStringLiteral("\\ChatingFormStore")).read(QStringLiteral("BackGroundImage"));
    Page->InitDocument(colour, background);
}

QString TChatingForm::backgroundImage() const
{
    return MessengerStore(m_engine.session.settings.userName + QStringLiteral("\\ChatingFormStore"))
        .read(QStringLiteral("BackGroundImage"));
}

void TChatingForm::SetBackgroundImage(const QString &file)
{
    MessengerStore(m_engine.session.settings.userName + QStringLiteral("\\ChatingFormStore"))
        .write(QStringLiteral("BackGroundImage"), file);
    InitDocument();
}

void TChatingForm::ImgHistoryClick()
{
    TMessengerSession &s = m_engine.session;
    // A system window opens the history with peer -1 and the fixed system name; otherwise the peer
    // is the first participant other than the user, or 0 when there is none.
    qint32 peer = -1;
    QString name = QStringLiteral("系统消息");
    if (!SystemMode) {
        peer = 0;
        for (qint32 id : Participants.ids) {
            if (id != m_engine.ownId()) {
                peer = id;
                break;
            }
        }
        const EmployeeRecord *e = s.roster.FindContactById(peer);
        // A group is named by the window title, others by the peer's nickname or, for an id not in
        // the roster, its number.
        name = Participants.groupId != 0 ? windowTitle() : e ? e->nickname : QString::number(peer);
    }
    THistoryForm::Open(HistoryFolderOf(s.settings), m_engine.ownId(), peer, name, Participants.groupId, this);
}

void TChatingForm::ImgGroupMsgClick()
{
    // Only for two-party windows: the peer is the last participant other than the user (-1 when
    // none), opened with group id 0 and the fixed system name when the roster lacks it.
    if (Participants.count > 2)
        return;
    qint32 peer = -1;
    for (qint32 id : Participants.ids)
        peer = id != m_engine.ownId() ? id : peer;
    const EmployeeRecord *e = m_engine.session.roster.FindContactById(peer);
    TMessengerSession &s = m_engine.session;
    THistoryForm::Open(HistoryFolderOf(s.settings), m_engine.ownId(), peer, e ? e->nickname : QStringLiteral("系统消息"), 0, this);
}
