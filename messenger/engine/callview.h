#pragma once
// A chat window as the call engine sees it: the engine has no windows of its
// own and reaches the window a call shows in through CallView only, which
// the chat window implements (chatwindow.h), and the chat windows as a whole
// through CallWindows, which the messenger's main window implements. The call controls and the
// calls' blocks on the window's page come through CallControls, which the
// window's call panel implements (callpanel.h); the panel is made the first
// time a call shows there. The engine shows no box: what the user must be
// told goes to the window (callNotice), which shows it. Main thread only.
#include "messenger/engine/chatrecords.h"
#include "videocodec.h"

#include <QString>

class QObject;
class TCallEngine;

// The name of a call block's picture on the page: "Images/Audio.gif",
// "Images/AudioClose.gif", "Images/Video.gif" or "Images/VideoClose.gif".
QString CallPictureName(bool video, bool closed);

// What the engine draws and reads in a window while its calls run.
class CallControls {
public:
    virtual ~CallControls() = default;
    // A call's block on the chat page (picture + text with links), and its rewrite.
    virtual void appendCallBlock(const QString &actionId, const QString &picture, const QString &html) = 0;
    virtual void setCallBlock(const QString &actionId, const QString &picture, const QString &html) = 0;
    // A line of the conversation behind a picture.
    virtual void appendCallLine(const QString &picture, const QString &html) = 0;
    virtual void showAudioControls(bool on) = 0;
    virtual bool speakerOff() const = 0;
    virtual bool microphoneOff() const = 0;
    virtual void showRemotePicture(bool on) = 0;
    virtual void showOwnPicture(bool on) = 0;
    virtual void drawRemote(const VideoFrame &frame) = 0;
    virtual void drawOwn(const VideoFrame &frame) = 0;
    virtual void showFrameRate(const QString &text) = 0;
    virtual void clearTyping() = 0;
    virtual void closeVideoForm() = 0;
};

// The window a call shows in.
class CallView {
public:
    virtual ~CallView() = default;
    // The window itself: guarded pointers watch it, and its destruction ends its calls.
    virtual QObject *viewObject() = 0;
    // What the user is told about a call of the window, or one that cannot
    // start there (no sound device, nobody chosen, the codec missing).
    virtual void callNotice(const QString &text) = 0;
    // Who its calls are with: its conversation, and the participant selected
    // in its list (0: none).
    virtual const ParticipantBlock &callConversation() const = 0;
    virtual qint32 selectedParticipant() const = 0;
    // An invitation arrived in it: one more unread.
    virtual void countInvitation() = 0;
    // Its call controls, made (hidden, driving engine) the first time.
    virtual CallControls *callControls(TCallEngine &engine) = 0;
};

// The messenger around the calls.
class CallWindows {
public:
    virtual ~CallWindows() = default;
    // The window of a conversation, found or opened (an invitation arrived);
    // none when it cannot be.
    virtual CallView *callWindow(const ParticipantBlock &block) = 0;
    // Runs the audio/video set-up wizard; true when it was completed.
    virtual bool runCallSetup() = 0;
};
