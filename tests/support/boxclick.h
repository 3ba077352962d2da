#pragma once
// A message box answered as the user answers it: shown (record mode off
// until it shows) and its button clicked.
#include <QDialogButtonBox>
#include <QString>

#include <functional>

// The next message box shows as the user sees it and is answered by a click
// on its button `button`; its text goes into *text. Record mode is back on
// before the click, so that the boxes after it are recorded as before.
// Gives up (record mode back on) when no box shows within the tests' wait
// limit (waits.h).
void ClickNextBox(QDialogButtonBox::StandardButton button, QString *text);

// Under the window manager: the next message box shows, look runs on it,
// and the user's click on its button comes through the X server (the
// watch's click, XWatch::clickWhen) once the screen shows the button as the
// box draws it; the program takes it from the X server as it takes a user's
// click, whenever its events run. Record mode is back on before look runs.
// Should the watch not click within the tests' wait limit, the box is
// answered directly (watch.clicked() then tells).
class XWatch;
void ClickNextBoxOnScreen(XWatch &watch, QDialogButtonBox::StandardButton button,
                          const std::function<void(QWidget *box)> &look);

// The same, also telling how the box stood on the screen: its window flags,
// whether it had the keyboard (looked at once the window system made it
// the active window, or once the tests' wait limit has passed after it
// showed) and whether a busy cursor (an override cursor) was on meanwhile.
struct AnsweredBox {
    QString text;
    Qt::WindowFlags flags;
    bool active = false;
    bool overrideCursor = false;
};
void ClickNextBox(QDialogButtonBox::StandardButton button, AnsweredBox *seen);
