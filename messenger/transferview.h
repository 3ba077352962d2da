#pragma once
// The file transfers in the chat windows: each transfer's block in its
// conversation's display (picture, line, state text, progress bar and
// action links), its notice lines, the block's links and the save dialog.
#include "messenger/engine/chatrecords.h"

#include <functional>

class QString;
class QUrl;
class TChatingForm;
class TFileTransfers;
struct TTransmitFile;

// Wires the transfers' hooks to the chat windows. openChat finds the window
// of a conversation, opening it (without taking the focus) when create.
void AttachTransferWindows(TFileTransfers &files,
                           std::function<TChatingForm *(const ParticipantBlock &block, bool create)> openChat);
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
