#pragma once
// Message boxes with the system's fixed texts.
//
// Every box of the suite goes through here. A box is as wide as its caption
// needs beside the window manager's buttons, and fits the available area of
// its screen: a text taller than that scrolls inside it, its buttons in reach.
// Escape answers Cancel, else No, else OK. Tests switch the module to record
// mode: boxes are then recorded (caption, text, buttons) and answered with a
// scripted button instead of blocking on a modal window. A process started by a
// test can be put in the same mode with the environment variable
// PV_MSGBOX_LOG=<file>: each box is appended to that file as one line
// "caption|text" (UTF-8) and answered with its default button.
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace MsgBox {

// The caption of most notices.
inline const QString Tip = QStringLiteral("提示");

enum Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum Icon { NoIcon, Information, Warning, Critical, Question };
// Results, numbered as the Windows message-box results.
enum Result { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct Shown {
    QString caption;
    QString text;
    Buttons buttons = Ok;
};

// Shows a box and returns the pressed button.
int Show(const QString &text, const QString &caption = QStringLiteral("提示"),
         Buttons buttons = Ok, Icon icon = Information, QWidget *parent = nullptr);
// A box that comes above every window on the screen, other programs' too,
// and takes the keyboard: for a question asked because another program
// asked this one to close (the updater closing the main program), which
// would otherwise open behind that program's window. Without a parent it
// stands on its own, over no window of the program's: the window manager
// brings no window up with it.
int ShowAbove(const QString &text, const QString &caption, Buttons buttons, Icon icon, QWidget *parent);
// A notice under the usual caption, with an OK button.
void Info(QWidget *parent, const QString &text);

// Delphi's ShowMessage: an OK box captioned with the application's title.
void ShowMessage(const QString &text);

// Whether window is a box on show that waits for the user's answer (one of
// these, or Qt's own): a window that stands above the user's window keeps
// out of its way.
bool IsBox(const QWidget *window);

// Record mode for tests.
void setRecording(bool on);
bool isRecording();
QList<Shown> recorded();
void clearRecorded();
// Answers for the next boxes in record mode, in order; when none is left the
// box's default button (OK or Yes) answers.
void scriptAnswers(const QList<int> &answers);
// In record mode, look is called with each box as it is recorded, before the
// code that showed it goes on: a test sees the windows as the box found them.
// Turning record mode on or off drops it.
void onRecorded(std::function<void(const Shown &)> look);

} // namespace MsgBox
