#pragma once
// What every program of the suite does first, once its application object
// exists: Qt's own texts in Chinese (UseChineseTexts), the program's icon on
// its windows and tray icons, the name of its desktop entry (desktops that
// take a window's icon from its entry find it by that name), and the
// placement that keeps its windows on the screen (windowplacement.h).
//
// With the environment variable PV_START_REPORT naming a file, the program
// writes there, as soon as its first event loop runs, what its start set up
// (the text of a standard OK button, whether it has an icon, its desktop
// entry, the suite libraries it loaded and from where) and then ends. Tests
// start the programs that way to see a moved or installed program folder at
// work; nothing else sets the variable.
#include <QString>

enum class SuiteProgram { Main, Messenger, Draw, Updater };

// The desktop entry and icon name: "pravik", "pravik-client", "pravik-award", "pravik-update".
QString SuiteProgramName(SuiteProgram program);

// Call right after the application object is made, before any window.
void PrepareSuiteProgram(SuiteProgram program);
