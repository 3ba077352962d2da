/*
 * Resets the main window's startup hooks, reports itself offline and adds a parameter row before
 * making the form, then builds its tree.
 */
#include "quietmainwindow.h"
#include "programfolder.h"

#include "shell/mainwindow.h"

std::unique_ptr<TForm1> quietMainWindow()
{
    TForm1::StartupHooks &h = TForm1::Hooks();
    h = TForm1::StartupHooks();
    h.isOnline = [] { return false; };
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    auto form = std::make_unique<TForm1>();
    form->BuildNavigationTree();
    return form;
}
