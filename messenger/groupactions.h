#pragma once
// Groups, members and outside contacts of a logged-in messenger: creating a
// "群" (with an owner) or a "组" (without), deleting a group, adding and
// removing members, requests to add a contact of another company, their
// answers, contacts added by agreement, and a contact's details. The
// operations work on the roster and its tree; what they ask or show goes
// through the message-box module and the hooks the main window sets.
#include "messenger/engine/messengergroups.h"
#include "rostertree.h"

#include <QList>
#include <QObject>

#include <functional>

class QTreeWidgetItem;
class QWidget;
class TMessengerSession;

struct GroupHooks {
    // The input box: false when cancelled.
    std::function<bool(const QString &caption, const QString &prompt, int maxLength, QString *text)> inputText;
    // The contact picker: the colleagues the user ticked; false when cancelled.
    std::function<bool(QList<qint32> *picked)> pickContacts;
    // The details window of a contact.
    std::function<void(const ContactDetails &details)> showDetails;
    // The pending request list changed (the tray blinks while it holds any).
    std::function<void()> requestsChanged;
    // Members joined an open conversation (the window of block, when open, takes them).
    std::function<void(const ParticipantBlock &conversation, const QList<qint32> &added)> membersJoined;
};

class TGroupActions : public QObject {
    Q_OBJECT
public:
    TGroupActions(TMessengerSession &session, RosterTree &tree, QWidget *owner = nullptr);

    TMessengerSession &session;
    RosterTree &tree;
    GroupHooks hooks;
    // Requests that wait for the user (codes 53 and 54), oldest first.
    QList<ContactRequestRecord> pendingRequests;

    // Menu commands; each acts on the tree's selected node.
    void NNewGroupClick(bool withOwner); // "添加新群" (true), "添加新组" (false)
    void NDelGroupClick();
    void NRemoveFromGroupClick();
    void NAddGroupMemberClick();
    void N12Click();   // "添加外部联系人"
    void Label1Click(); // "邀请": picks a group first
    void B1Click();    // "查看联系人信息"

    // Files a colleague into a group (by id, or by name when the id is 0),
    // creating the group when it is missing.
    void AddUserToTree(qint32 departmentId, qint32 userId, const DepartmentRecord *department, const QString &groupName);
    void AddBranchUserToDB(qint32 departmentId, qint32 userId);
    // Answers a request with "2" (agree) or "3" (refuse) on the main connection.
    void AnswerRequest(ContactRequestRecord record, bool agree);

    // Records from the server.
    void handleRecord(quint8 code, const QByteArray &record);
    void onMembersAdded(const QByteArray &record);
    void onNewNode(const QByteArray &record);
    void onContactAdded(const QByteArray &record);
    void onLookup(const QByteArray &record);
    void onRequest(const QByteArray &record);
    void onAnswer(const QByteArray &record);

private:
    bool loggedIn() const;
    QTreeWidgetItem *selectedGroup() const;
    DepartmentRecord *groupOf(const QTreeWidgetItem *node) const;
    bool ownsOrFree(const DepartmentRecord *d);
    const EmployeeRecord *findOrLookUp(qint32 userId);
    QTreeWidgetItem *placeGroup(const DepartmentRecord &d);
    void balloon(const QString &title, const QString &text);
    void queueRequest(const ContactRequestRecord &r);
    QWidget *m_owner;
};
