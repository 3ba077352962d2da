#pragma once
// Wires the contact book's tool windows to their openers: the contact list's
// buttons and menu items (copy/move to groups, duplicate and number tools,
// views, user fields), the main window's "导出", the system settings'
// "其他设置...", the contact window's special-date caption and the batch
// date search's group chooser.
class TForm1;
void RegisterContactToolHooks(TForm1 *form);
