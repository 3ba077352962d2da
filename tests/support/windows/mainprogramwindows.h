#pragma once
// The main program's windows as a test opens them one by one: the commands
// of the main window (every item of its menus, submenus walked, and every
// tool button, each once), and the windows its menus, buttons and panels
// open, each made as the program makes it, with the controls it shows.
#include <QList>
#include <QStringList>

#include <functional>

class QAction;
class QWidget;
class TForm1;

QList<QAction *> MainWindowCommands(TForm1 &form);

struct MadeWindow {
    using Maker = std::function<QWidget *()>;
    const char *tag;
    Maker make;              // a new window, not shown yet
    QStringList controls;    // the object names of the controls it shows
};
QList<MadeWindow> MainProgramDialogs();
