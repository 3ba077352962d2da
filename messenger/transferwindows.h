#pragma once
// The file transfers in the chat windows: each transfer's block in its
// conversation's display (picture, line, state text, progress bar and
// action links), its notice lines, the block's links, the save dialog and
// the transfers' message boxes.
#include "messenger/engine/transferview.h"

#include <functional>

class QString;
class QUrl;
class TChatingForm;
class TFileTransfers;

// The transfers' view over the chat windows: it is the view of files while
// it lives. openChat finds the window of a conversation, opening it
// (without taking the focus) when create.
class TransferWindows : public TransferView {
public:
    using OpenChat = std::function<TChatingForm *(const ParticipantBlock &block, bool create)>;
    TransferWindows(TFileTransfers &files, OpenChat openChat);
    ~TransferWindows() override;

    bool conversationWindow(const ParticipantBlock &block, bool create) override;
    void raiseTransferWindow(const TTransmitFile &t) override;
    void showTransferBlock(const TTransmitFile &t) override;
    void updateTransferBlock(const TTransmitFile &t) override;
    void transferLine(const TTransmitFile &t, const QString &html) override;
    // The save dialog over the conversation's window, preset with suggested.
    QString askTransferTarget(const TTransmitFile &t, const QString &suggested) override;
    // The boxes: the resume question ("询问"), a notice ("提示"), an error ("错误").
    bool askResumeTransfer(const TTransmitFile &t) override;
    void transferNotice(const QString &text) override;
    void transferError(const QString &text) override;

private:
    TFileTransfers &m_files;
    OpenChat m_openChat;
};

// A link of the display that belongs to the transfers ("TFAccept_", "TFdecline_",
// "TFCancel_", "TFStop_" + id, "about:blankFile://_" + a received file or
// its folder); false for any other link.
bool HandleTransferLink(TChatingForm *window, const QUrl &url);
// The transfer's block in the window's display, appended the first time and replaced later.
void ShowTransferBlock(TChatingForm *window, const TTransmitFile &t);
// A notice line of a transfer in the window's display (the history's
// notice routine can take its place).
void AppendTransferNotice(TChatingForm *window, const QString &html);
// The transfer's block as html.
QString TransferBlockHtml(const TTransmitFile &t);
