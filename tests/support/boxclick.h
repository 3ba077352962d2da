#pragma once
// A message box answered as the user answers it: shown (record mode off
// until it shows) and its button clicked.
#include <QDialogButtonBox>
#include <QString>

// The next message box shows as the user sees it and is answered by a click
// on its button `button`; its text goes into *text. Record mode is back on
// before the click, so that the boxes after it are recorded as before.
// Gives up (record mode back on) when no box shows within the tests' wait
// limit (waits.h).
void ClickNextBox(QDialogButtonBox::StandardButton button, QString *text);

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
