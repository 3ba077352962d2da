#pragma once
// The chat windows as the file transfers see them: the engine has no windows
// of its own and tells the user about its transfers through TransferView
// only, which the window side implements (transferwindows.h: it finds or
// opens a conversation's chat window). The engine says what happened and
// asks what it must know; how that shows (a block in the display, a line, a
// message box, a save dialog) is the window side's to decide. Main thread only.
#include "messenger/engine/chatrecords.h"

class QString;
struct TTransmitFile;

class TransferView {
public:
    virtual ~TransferView() = default;
    // Whether the conversation's window is there, opened when create; false:
    // none can be (the offer is not taken).
    virtual bool conversationWindow(const ParticipantBlock &block, bool create) = 0;
    // A received offer: its conversation's window is shown and brought forward.
    virtual void raiseTransferWindow(const TTransmitFile &t) = 0;
    // The transfer's block appears in its conversation (whose window opens
    // when it is not open), and is shown again as it changes (in an open
    // window only).
    virtual void showTransferBlock(const TTransmitFile &t) = 0;
    virtual void updateTransferBlock(const TTransmitFile &t) = 0;
    // A notice line of the transfer in its conversation (html), in an open window only.
    virtual void transferLine(const TTransmitFile &t, const QString &html) = 0;
    // Where a received file goes, suggested offered first; empty: the user
    // chose nothing (the offer stays as it was).
    virtual QString askTransferTarget(const TTransmitFile &t, const QString &suggested) = 0;
    // The cache holds an earlier, interrupted receipt of the file: true to
    // resume it, false to receive the file anew.
    virtual bool askResumeTransfer(const TTransmitFile &t) = 0;
    // What the user is told when a transfer cannot start or go on: a notice
    // (the same file under way, a file that cannot be read or sent, the
    // network down), and an error (the cache file cannot be made).
    virtual void transferNotice(const QString &text) = 0;
    virtual void transferError(const QString &text) = 0;
};
