#pragma once
// State of the main program that the contact book shares with the main
// window and the recipient chooser: which grid started a contact edit, the
// chooser's current contact, the link command in progress, and the grid
// view the contact list uses. Main thread only; tests set and reset them.
#include <functional>

// Which grid started a contact edit: 1 the recipient chooser, 2 the contact
// list (the start value; the list's cell clicks set it again).
extern int ContactEditSource;
// The contact under the recipient chooser's cursor, for an edit it starts
// through the contact list; 0 when the chooser is gone.
extern int ChooserContactId;
// 1 while a link command block runs (the messenger's "opengroup" list is
// shown modally meanwhile).
extern int ExternalCommandActive;

// The contact grid view in use: the main window's CurrentViewId when there
// is a main window that has chosen one, else the default view of tParamSet
// "defaultview" (66 when missing or not a number).
int ContactViewId();
// The main window's CurrentViewId (0 while it has chosen none); the main
// window sets it when it is created.
extern std::function<int()> ShownContactViewId;
