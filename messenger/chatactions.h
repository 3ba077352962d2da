#pragma once
// What the chat window's bars, menus and shortcuts hand on to the rest of
// the messenger. The window checks what it can check itself (recipients,
// devices, presence) and then calls a hook; whoever builds the feature sets
// its hook once, process-wide (the main window at creation). A hook that is
// not set makes its control say that the feature is not available.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>

class QWidget;
class TChatingForm;
struct ParticipantBlock;

struct ChatActionHooks {
    // Starts sending the file path to the target in window (unset: the
    // window's file transfers do it).
    std::function<void(TChatingForm *window, const QString &path, qint32 targetId, const QString &targetNick)>
        startTransfer;
    // An outgoing audio or video call from a two-party window (the calls check the devices).
    std::function<void(TChatingForm *window)> audioCall, videoCall;
    // Whether an audio (video false) or video call is open in window.
    std::function<bool(const TChatingForm *window, bool video)> callOpen;
    // The calls and call invitations of window (its closing asks before it ends them).
    std::function<int(const TChatingForm *window)> callCount;
    // A link block for the main program (lines separated by "\n").
    std::function<void(const QString &block)> sendToMainProgram;
    // The net disk page (the web page window in its "hard" mode, modal).
    std::function<void(TChatingForm *window)> openNetDisk;
    // A conversation's window came on screen (the user opened it, or a
    // transfer offer showed it): it leaves the list of unread conversations.
    std::function<void(TChatingForm *window)> conversationOpened;
    // A window received a message, a call or a notice: one that is neither
    // on screen nor announced yet joins the list of unread conversations; a
    // waiting one's line shows the new count.
    std::function<void(TChatingForm *window)> queueAlert;

    // Dialogs; tests answer them. Empty text / list, or false: cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &filter)> chooseFile;
    std::function<QList<qint32>(TChatingForm *window)> chooseRecipients;
    std::function<bool(QWidget *parent, QFont &font, QColor &colour)> chooseFont;
};

// The process-wide hooks.
ChatActionHooks &ChatActions();

// The message of a control whose feature is not available in this build.
void ShowNotAvailable(QWidget *parent);

