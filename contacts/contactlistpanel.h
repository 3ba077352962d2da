#pragma once
// The contact list "联系人列表": the contacts of one group, or of all
// contacts (group 8), in the chosen grid view. The main window embeds it as
// panel 4.
#include "embeddedpanel.h"

class QLabel;
class QPushButton;
class QTableView;

class TContactListsForm : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TContactListsForm(QWidget *owner = nullptr);

    // The group shown; 8 means all contacts. Set by the creator.
    int ShownGroupId = 8;
    // 1 while the contact window adds a contact, 2 while it edits one.
    int EditMode = 0;

    QLabel *Label2 = nullptr;   // title: the group's name
    QLabel *Label4 = nullptr;   // number of rows
    QLabel *Label5 = nullptr;   // number of checked contacts
    QPushButton *AddContact = nullptr;
    QTableView *dbgrid1 = nullptr;

    // Loads the grid with the contacts of ShownGroupId, or of all contacts, in a grid view.
    void getGroupfield(int viewId);
    void getfield(int viewId);
    void AddContactClick();
};
