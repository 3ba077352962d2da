#pragma once
// Whether the program's windows fit a small screen as a user meets them, for
// a test's child run under the window manager (RUN_UNDER_WINDOW_MANAGER,
// ownxserver.h): a window fits when the smallest size its layout lets the
// user shrink it to (height for width included), with the frame the window
// manager drew round it, fits the screen's available area, and its frame, as
// the X server has it, lies inside that area, and its buttons and fields lie
// inside it, so that none of its controls is out of reach. Its visible
// buttons must be readable under the look in use: each at least as wide and
// as high as its text (and icon) needs in the room its style leaves inside
// it (a push button's border and padding, which a skin sets, taken off), and
// none with another control drawn over it (a dialog's size grip in the
// corner of its last button). So must its other controls: each spin box's
// and time field's up and down buttons and each combo box's and calendar
// field's drop-down arrow a button of real size that shows an arrow (its
// pixels, as the control draws them, more than a stroke), each check box and
// radio button a box that shows unchecked and a mark when checked; and no
// field or grid column cuts its text where the window has room to show it
// (Qt's own file dialog, which lays out its columns itself, aside). A window that places itself past the edges on
// purpose (KeepOwnPlace) is held to its smallest size and its controls only.
//
// A FitWatch notes every top-level window of the program that shows from its
// creation on (menus, tool tips and other pop-ups aside) and checks those
// still shown when asked: a test opens the program's windows one by one,
// however they open (a command, a button, a modal run), and asks after each.
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

class QWidget;

// The fields and grid columns of window whose text is cut where the window
// has room to show it, one line each: a line edit (a spin box's, a time
// field's and an editable combo box's too) narrower than its text, a grid
// column narrower than a row it shows, by no more than the screen's
// available area leaves beside the window (and the view beside its columns).
// Needs no window manager.
QStringList TextsCutWithRoom(const QWidget *window);

// The spin boxes, time and date fields, combo boxes, check boxes and radio
// buttons of window (shown, or on a page the user turns to: a wizard's next
// page, a tab not chosen yet) whose arrows or indicators a user cannot read,
// one line each: an arrow button of no real size, or whose pixels form no
// more than a stroke; an indicator too small, showing no box unchecked, or
// alike checked and unchecked. Needs no window manager.
QStringList ControlsUnreadable(const QWidget *window);

class FitWatch : public QObject {
public:
    FitWatch();
    ~FitWatch() override;

    // Checks every window noted since the last call that is shown now.
    void CheckShown();
    // Checks a shown window now (and notes it checked).
    void Check(QWidget *window);

    // "Class 'title': what reaches out", one line a window.
    QStringList failures;
    // Whether every window checked fit; each failure is logged on a line of
    // its own (a test's failure message is cut short).
    bool AllFit() const;
    // How many windows were checked, and the widest and tallest smallest
    // frame among them ("Class WxH").
    int checked = 0;
    QString widest, tallest;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> m_shown;
    QSize m_widest, m_tallest;
};
