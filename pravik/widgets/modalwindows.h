#pragma once
// Modal windows of the main program. Every window the program runs modally
// opens through ExecModal, which runs it with QDialog::exec (by platform's
// ExecDialog, which gives the windows it blocked back however its run
// ends). Tests answer such a window instead of letting it block: an answer
// given for the window's class runs in place of exec, with the window shown
// (not modal), so that it can set fields and click the window's own buttons
// the way a user does, and gives the result ExecModal returns. The windows
// and their callers run unchanged.
//
//     ModalStandIn::answer<TFormTimerSend>([](TFormTimerSend &dialog) {
//         dialog.Button2->click();
//         return dialog.result();
//     });
//
// Main (GUI) thread only.
#include <QDialog>
#include <QStringList>

#include <functional>

// Runs dialog modally and returns its result (QDialog::Accepted, Rejected or
// what the dialog gave done()); answered when a test gave an answer for it.
int ExecModal(QDialog &dialog);

namespace ModalStandIn {

using Answer = std::function<int(QDialog &)>;

// From now on every modal window of the class className (the class itself or
// a class derived from it) is answered by answer, until clear(). A later
// answer for the same class replaces the earlier one.
void answer(const char *className, Answer answer);
template <class Dialog> void answer(std::function<int(Dialog &)> fn)
{
    answer(Dialog::staticMetaObject.className(),
           [fn = std::move(fn)](QDialog &dialog) { return fn(static_cast<Dialog &>(dialog)); });
}
// Answers windows of that class with a fixed result, without touching them.
void answerWith(const char *className, int result);
template <class Dialog> void answerWith(int result) { answerWith(Dialog::staticMetaObject.className(), result); }

// Strict: a modal window without an answer is not run but rejected (and
// reported with a warning), so that a test never blocks on one. Off by default.
void setStrict(bool on);

// The classes of the modal windows opened through ExecModal since the last clear().
QStringList opened();
// Forgets every answer and what was opened; strict goes off.
void clear();

} // namespace ModalStandIn
