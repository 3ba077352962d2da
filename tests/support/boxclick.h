#pragma once
// A message box answered as the user answers it: shown (record mode off
// until it shows) and its button clicked.
#include <QDialogButtonBox>
#include <QString>

// The next message box shows as the user sees it and is answered by a click
// on its button `button`; its text goes into *text. Record mode is back on
// before the click, so that the boxes after it are recorded as before.
// Gives up (record mode back on) when no box shows within 10 s.
void ClickNextBox(QDialogButtonBox::StandardButton button, QString *text);
