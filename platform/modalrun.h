#pragma once
// A dialog run modally (QDialog::exec) that gives the other windows back
// however its run ends.
//
// Qt lets the windows a modal dialog blocked take the mouse again only when
// the dialog is hidden while it is still modal. A dialog hidden during its
// own run (closed by its title bar while work it started runs inside it)
// and shown again by that work comes out of exec shown and no longer
// modal; Qt then never tells the windows it blocked that they are free,
// and they ignore every click until the program ends. ExecDialog hides
// such a dialog as a modal window before it returns. While it runs, a busy
// cursor of the work that opened it (waitcursor.h) gives way to the usual one.
//
// Main thread only.
class QDialog;

// Runs dialog modally and returns its result. A dialog with
// Qt::WA_DeleteOnClose is deleted before it returns, as exec does.
int ExecDialog(QDialog &dialog);
