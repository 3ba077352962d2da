#pragma once
// The push buttons, tool buttons and actions of a window that a user can see
// and press but that nothing answers: no slot on their signals, no menu, no
// default action, no button group or button box that reacts for them.
// Check boxes, radio buttons and other checkable controls hold a state that
// other commands read, so they are not counted.
#include <QStringList>

class QWidget;

// "class:objectName (text)" of each dead control of window and its children.
QStringList DeadControls(const QWidget *window);
