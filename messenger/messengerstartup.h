#pragma once
// The messenger's program block: single instance by the brand's name, the
// main window and the link window, the message loop.
class QApplication;

int RunMessenger(QApplication &app);
