// Groups, members and outside contacts between messenger main windows
// logged in to our messenger server: a "群" created and filled, its chat
// reaching the members, members removed, groups deleted, an outside
// contact requested, accepted and refused, a contact's details, the
// request and message list windows, and the refusals users meet.
#include "appfiles.h"
#include "chatwindow.h"
#include "groupwindows.h"
#include "messagebox.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "shownchats.h"
#include "suite/suitelinks.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QTest>

namespace {

// Client is one messenger main window for one user, wired so that the group dialogs take scripted
// answers and chat text and balloons land in lists the tests can read. Member order matters: shown
// is declared before chats and w, so it is built first and destroyed after the window that points
// at it.
struct Client {
    ShownChats shown; // what came for the chat windows (outlives the window)
    // A reference bound to shown.messages when the Client is built. It is valid because shown is
    // declared, and so constructed, before it. Each pair is (sender name, text), as the assertion
    // in groupRoomBetweenClients compares it.
    QList<QPair<QString, QString>> &chats = shown.messages; // sender name, text
    std::unique_ptr<TQuillcastX> w;
    // Taken from the front, one per input-box request. When the list is empty the hook returns
    // false and leaves the text untouched. An entry of QString() is still an answer: the hook
    // returns true with an empty text.
    QStringList inputs;                     // answers of the input box, in order
    // One list of ids per picker request, taken from the front in the same way as inputs; an empty
    // queue makes the hook return false.
    QList<QList<qint32>> picks;             // answers of the contact picker
    // Texts of the session's balloon signal in arrival order; the first (title) argument is
    // dropped.
    QStringList balloons;
    Client(quint16 port, const QString &user, const QString &password)
    {
        w = std::make_unique<TQuillcastX>();
        w->settings.userName = user;
        w->settings.password = password;
        w->settings.serverAddress = QStringLiteral("127.0.0.1");
        w->settings.serverPort = port;
        // Connecting happens only through login(), so each test decides when a client goes online.
        w->settings.dontAutoConnect = true;
        w->session->connection = ConnectionSettings::from(w->settings);
        w->rosterTree->userName = user;
        // The hooks capture this, so a Client must stay where it was built; copying or moving it
        // would leave the lambdas pointing at the old object.
        w->groups->hooks.inputText = [this](const QString &, const QString &, int, QString *text) {
            if (inputs.isEmpty())
                return false;
            *text = inputs.takeFirst();
            return true;
        };
        w->groups->hooks.pickContacts = [this](QList<qint32> *picked) {
            if (picks.isEmpty())
                return false;
            *picked = picks.takeFirst();
            return true;
        };
        // Incoming chat text for the chat windows goes to shown, which is where chats reads it.
        w->chat->view = &shown;
        // The window is the context object, so the connection is dropped when the window is
        // destroyed.
        QObject::connect(w->session.get(), &TMessengerSession::balloon, w.get(),
                         [this](const QString &, const QString &text) { balloons.append(text); });
    }
    // Returns true only once the session reports LoggedIn and the tree has at least one top-level
    // item. A bare login is not enough: the roster must have arrived before tests search the tree.
    // Returns false if WaitLimitMs passes first.
    bool login()
    {
        w->session->ConnectAndLogin();
        return QTest::qWaitFor(
            [this] { return w->session->state() == TMessengerSession::LoggedIn && w->TrevUserList->topLevelItemCount() > 0; },
            WaitLimitMs);
    }
    // Matches by text prefix at any depth and returns the first hit in tree order, or nullptr. A
    // prefix can also match a longer name, so tests pick names that no other node starts with.
    QTreeWidgetItem *node(const QString &prefix) const
    {
        const auto found = w->TrevUserList->findItems(prefix, Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The menu commands act on the current item. Nothing is selected when no node matches, and the
    // previous selection then stays.
    QTreeWidgetItem *select(const QString &prefix)
    {
        QTreeWidgetItem *n = node(prefix);
        if (n)
            w->TrevUserList->setCurrentItem(n);
        return n;
    }
    // Looks the action up by object name. The names used here are ASCII, so the Latin-1 conversion
    // keeps them exact.
    void trigger(const char *item) { w->item(QString::fromLatin1(item))->trigger(); }
};

// An empty string when nothing has been recorded, so a comparison right after
// MsgBox::clearRecorded() fails cleanly instead of indexing an empty list.
QString lastBox()
{
    return MsgBox::recorded().isEmpty() ? QString() : MsgBox::recorded().last().text;
}

// Names of the direct children only, sorted so that checks do not depend on insertion order. A
// null group gives an empty list, so QTRY_COMPARE can poll before the node exists. Sorting is by
// code point: 张 (U+5F20) comes before 李 (U+674E), which comes before 演 (U+6F14), matching the
// expected lists.
QStringList childNames(const QTreeWidgetItem *group)
{
    QStringList names;
    for (int i = 0; group && i < group->childCount(); ++i)
        names.append(RosterTree::nodeName(group->child(i)));
    names.sort();
    return names;
}

} // namespace

// The fixture supplies m_peer, m_port and startMessengerPeer. One peer serves every test function
// in turn, so groups, memberships and refusal counts made by one test are still there in the next;
// the later tests take baselines for that reason.
class TestMessengerGroups : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    // The outside accounts must exist before any client logs in, because outsideContacts logs in
    // as them.
    void initTestCase()
    {
        QVERIFY(startMessengerPeer());
        // The same PeerAccount is reused. The second account keeps the password "pq" and listed =
        // false from the first; only the id, user name and nickname are overwritten.
        m_peer.call([](MessengerPeer &p) {
            PeerAccount a;
            a.id = 1102;
            a.userName = QStringLiteral("partner02");
            a.password = QStringLiteral("pq");
            a.nickname = QStringLiteral("外部老赵");
            a.listed = false;
            p.accounts.append(a);
            a.id = 1103;
            a.userName = QStringLiteral("partner03");
            a.nickname = QStringLiteral("外部老钱");
            p.accounts.append(a);
            // Ids above 1100 get the outside company and every other account the own company, so
            // 1102 and 1103 differ from colleagues such as 1002, whose ENTNAME outsideContacts
            // checks.
            for (PeerAccount &x : p.accounts)
                x.company = x.id > 1100 ? QStringLiteral("友邦公司") : QStringLiteral("本公司");
        });
    }

    // Checks the byte layout of the encoded records against fixed offsets, and the bounds applied
    // when decoding, without any server traffic.
    void records()
    {
        // Golden offsets of the records the client writes.
        const QByteArray create = GroupCreateRecord{1001, QStringLiteral("项目群"), 1001}.encode();
        // 72 bytes: a 60-byte short string starting at offset 4, then the int32 at 68, which fills
        // the last four bytes.
        QCOMPARE(create.size(), 72);
        QCOMPARE(Wire::Int32(create, 68), 1001);
        QCOMPARE(Wire::ShortString(create, 4, 60), QStringLiteral("项目群"));
        // storeMember(77, 1101) is expected to put 1101 at offsets 0, 8 and 12, the count 2 at 4
        // and at 656, and 77 at 1304.
        MemberRecord m = MemberRecord::storeMember(77, 1101);
        QByteArray bytes = m.encode();
        QCOMPARE(bytes.size(), MemberRecord::Size);
        QCOMPARE(Wire::Int32(bytes, 0), 1101);
        QCOMPARE(Wire::Int32(bytes, 4), 2);
        QCOMPARE(Wire::Int32(bytes, 8), 1101);
        QCOMPARE(Wire::Int32(bytes, 12), 1101);
        QCOMPARE(Wire::Int32(bytes, 656), 2);
        QCOMPARE(Wire::Int32(bytes, 1304), 77);
        // After the owner is set and raw is cleared, a fresh encode must carry 1001 at offset
        // 1388.
        m.department.owner = 1001;
        m.department.raw.clear();
        QCOMPARE(Wire::Int32(m.encode(), 1388), 1001);
        ContactRequestRecord r;
        r.contactUser = QStringLiteral("partner01");
        r.requesterId = 1001;
        // In the 176-byte record the state character lands at byte 169, the requester id at 92 and
        // groupFlag at 124.
        r.groupFlag = 5;
        r.state = '4';
        bytes = r.encode();
        QCOMPARE(bytes.size(), 176);
        QCOMPARE(bytes.at(169), '4');
        QCOMPARE(Wire::Int32(bytes, 92), 1001);
        QCOMPARE(Wire::Int32(bytes, 124), 5);
        ContactDetails d;
        d.loginName = QStringLiteral("zhangwei");
        d.serviceNumber = QStringLiteral("1065012345");
        bytes = d.encode();
        QCOMPARE(Wire::ShortString(bytes, 8, 40), d.loginName);
        QCOMPARE(Wire::ShortString(bytes, 689, 10), d.serviceNumber);
        // Bad records from the other side are bounded: a huge count, a short record.
        QByteArray wild(MemberRecord::Size, '\0');
        Wire::SetInt32(wild, 4, 100000);
        QCOMPARE(MemberRecord::decode(wild).added.ids.size(), ParticipantBlock::MaxParticipants);
        // Records shorter than their layout decode to defaults: a 10-byte request gives state
        // '\0', and 3 bytes give an empty login name.
        QCOMPARE(ContactRequestRecord::decode(QByteArray(10, 'x')).state, '\0');
        QCOMPARE(ContactDetails::decode(QByteArray(3, '\x7f')).loginName, QString());
    }

    // A "群" created, filled and used for a group chat; members removed; kept across a new login.
    void groupRoomBetweenClients()
    {
        // DEMO is 1001 and owns the room; zhangwei (张伟) is 1002 and lina (李娜) is 1003, as the
        // later picks and names show.
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        Client c(m_port, QStringLiteral("lina"), QStringLiteral("ln"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        QVERIFY(c.login());

        // The name refusals.
        MsgBox::clearRecorded();
        // The three answers are used in order. The first goes to MenuItem9 and is refused by name.
        // The second, only spaces, goes to the next MenuItem9 and raises no box, so the count
        // stays at one. The third goes to N13 and is refused as an existing group.
        a.inputs = {QStringLiteral("我的联系人"), QStringLiteral("   "), QStringLiteral("销售部")};
        a.select(QStringLiteral("销售部"));
        a.trigger("MenuItem9");
        QCOMPARE(lastBox(), QStringLiteral("不能使用该名称"));
        a.trigger("MenuItem9");
        // Exactly one box since clearRecorded: the whitespace-only name was dropped without a
        // message.
        QCOMPARE(MsgBox::recorded().size(), 1);
        a.trigger("N13");
        QCOMPARE(lastBox(), QStringLiteral("指定的群组已存在！"));

        // The new "群" under the own contacts, before the "联机" folder.
        a.inputs = {QStringLiteral("项目群")};
        a.trigger("MenuItem9");
        QTRY_VERIFY(a.node(QStringLiteral("项目群")));
        // The room must sit under MyContacts ahead of the OnlineFolder node and become the current
        // item, so the next command acts on it.
        QTreeWidgetItem *room = a.node(QStringLiteral("项目群"));
        QCOMPARE(room->parent(), a.w->rosterTree->MyContacts);
        QVERIFY(room->parent()->indexOfChild(room) < room->parent()->indexOfChild(a.w->rosterTree->OnlineFolder));
        QCOMPARE(a.w->TrevUserList->currentItem(), room);
        const qint32 roomId = RosterTree::nodeId(room);
        QCOMPARE(a.w->roster.FindGroupById(roomId)->owner, 1001);
        a.inputs = {QStringLiteral("项目群")};
        a.trigger("MenuItem9");
        QCOMPARE(lastBox(), QStringLiteral("指定的群已存在！"));

        // Members added: each member hears it, the owner too.
        a.picks = {{1002, 1003}};
        a.trigger("MenuItem11");
        QTRY_COMPARE(childNames(a.node(QStringLiteral("项目群"))),
                     QStringList({QStringLiteral("张伟"), QStringLiteral("李娜"), QStringLiteral("演示用户")}));
        QTRY_VERIFY(b.node(QStringLiteral("项目群")));
        // Checked with QVERIFY, not QTRY, once b's node has appeared, so the balloon is expected
        // to have arrived no later than the node.
        QVERIFY(b.balloons.contains(QStringLiteral("您已被加入群 项目群")));
        QTRY_COMPARE(childNames(c.node(QStringLiteral("项目群"))).size(), 3);
        QCOMPARE(b.w->roster.FindGroupById(roomId)->owner, 1001);

        // Only the owner changes the group.
        MsgBox::clearRecorded();
        // b is not the owner, so the refusal comes before the picker is used and b's single
        // scripted pick is still queued.
        b.select(QStringLiteral("项目群"));
        b.picks = {{1004}};
        b.trigger("MenuItem11");
        QCOMPARE(lastBox(), QStringLiteral("只能群主才能操作"));
        QVERIFY(b.picks.size() == 1);
        // Nor does the server pass on another user's additions to the room.
        MemberRecord forged;
        forged.addressee = 1003;
        forged.added = ParticipantBlock::of({1006});
        forged.conversation = ParticipantBlock::of({1001, 1002, 1003, 1006}, roomId);
        QVERIFY(b.w->session->link.send(GroupCode::MembersAdded, forged.encode()));
        // The lambda is called inside the macro's expression, so QTRY_VERIFY calls it again on
        // every poll and rereads the peer each time.
        QTRY_VERIFY([&] {
            int refused = 0;
            m_peer.call([&](MessengerPeer &p) { refused = int(p.refusedChanges.size()); });
            return refused > 0;
        }());
        QVERIFY(!RosterTree::childOf(c.node(QStringLiteral("项目群")), 1006));

        // The group chat reaches every member.
        a.select(QStringLiteral("项目群"));
        a.w->TrevUserListDblClick();
        TChatingForm *window = nullptr;
        // Keeps the last open chat window whose participants carry this room's id.
        for (TChatingForm *f : TChatingForm::openWindows())
            window = f->Participants.groupId == roomId ? f : window;
        QVERIFY(window);
        QCOMPARE(window->Participants.ids.size(), 3);
        // The sender's own view receives nothing, while each of the two members receives exactly
        // one message.
        QVERIFY(a.w->chat->SendMessage(window->Participants, QStringLiteral("大家好"), ChatRecord()));
        QTRY_COMPARE(b.chats.size(), 1);
        QTRY_COMPARE(c.chats.size(), 1);
        QCOMPARE(c.chats.first(), qMakePair(QStringLiteral("演示用户"), QStringLiteral("大家好")));
        QVERIFY(a.chats.isEmpty());

        // A member added later joins the open conversation.
        a.select(QStringLiteral("项目群"));
        // Adding 1005 while the chat is open must grow that window's participants from 3 to 4.
        a.picks = {{1005}};
        a.trigger("MenuItem11");
        QTRY_COMPARE(window->Participants.ids.size(), 4);
        QVERIFY(window->Participants.contains(1005));
        window->close();

        // Removing: himself first is refused, a member goes after the question.
        QTreeWidgetItem *own = nullptr;
        // The own node is found by id inside this room. A prefix search for the own name could
        // stop at the same user elsewhere in the tree.
        for (int i = 0; i < a.node(QStringLiteral("项目群"))->childCount(); ++i) {
            if (RosterTree::nodeId(a.node(QStringLiteral("项目群"))->child(i)) == 1001)
                own = a.node(QStringLiteral("项目群"))->child(i);
        }
        QVERIFY(own);
        a.w->TrevUserList->setCurrentItem(own);
        // The owner cannot leave while other members remain.
        a.trigger("NRemoveFromGroup");
        QCOMPARE(lastBox(), QStringLiteral("请先删除其他联系人"));
        QTreeWidgetItem *lina = RosterTree::childOf(a.node(QStringLiteral("项目群")), 1003);
        a.w->TrevUserList->setCurrentItem(lina);
        // The first question is answered IdCancel and 1003 stays. The second has no scripted
        // answer, and the checks show the removal then goes ahead.
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        a.trigger("NRemoveFromGroup");
        QVERIFY(RosterTree::childOf(a.node(QStringLiteral("项目群")), 1003));
        a.trigger("NRemoveFromGroup");
        QCOMPARE(lastBox(), QStringLiteral("确定删除该联系人吗？"));
        QVERIFY(!RosterTree::childOf(a.node(QStringLiteral("项目群")), 1003));
        // Still a colleague of his department.
        QVERIFY(a.w->roster.FindContactById(1003));
        QTRY_VERIFY(memberOf(roomId, 1003) == false);

        // A group that still has members is not deleted.
        a.select(QStringLiteral("项目群"));
        a.trigger("NDelGroup2");
        QCOMPARE(lastBox(), QStringLiteral("删除分组前请先清空里面的联系人"));

        // Kept across a new login (the server's roster).
        a.w->session->ClientLogout();
        QVERIFY(a.login());
        QTRY_VERIFY(a.node(QStringLiteral("项目群")));
        QTRY_COMPARE(childNames(a.node(QStringLiteral("项目群"))),
                     QStringList({QStringLiteral("刘洋"), QStringLiteral("张伟"), QStringLiteral("演示用户")}));
        // The room stays private to its members.
        Client d(m_port, QStringLiteral("chenjing"), QStringLiteral("cj"));
        QVERIFY(d.login());
        QVERIFY(!d.node(QStringLiteral("项目群")));
    }

    // A "组" without owner: its member limit, deleting it, reserved ids.
    void plainGroupAndLimits()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(a.login());
        a.inputs = {QStringLiteral("临时组")};
        a.select(QStringLiteral("销售部"));
        a.trigger("N13");
        QTRY_VERIFY(a.node(QStringLiteral("临时组")));
        QTreeWidgetItem *group = a.node(QStringLiteral("临时组"));
        QVERIFY(!group->parent());
        const qint32 id = RosterTree::nodeId(group);
        // 170 ticked: 160 taken, the limit message once, one record to oneself.
        QList<qint32> many;
        for (int i = 0; i < 170; ++i)
            many.append(900000 + i);
        MsgBox::clearRecorded();
        a.picks = {many};
        a.select(QStringLiteral("临时组"));
        // Records left from earlier tests are counted first, so the wait looks only for a new one.
        int before = 0;
        m_peer.call([&](MessengerPeer &p) { before = int(p.memberRecords.size()); });
        a.trigger("MenuItem11");
        QCOMPARE(lastBox(), QStringLiteral("多人对话环境的最大收件人数不得超过 160 个"));
        QByteArray sent;
        QTRY_VERIFY([&] {
            // sent stays empty until the count grows, which keeps the wait polling.
            m_peer.call([&](MessengerPeer &p) { sent = p.memberRecords.size() > before ? p.memberRecords.last() : QByteArray(); });
            return !sent.isEmpty();
        }());
        const MemberRecord r = MemberRecord::decode(sent);
        QCOMPARE(r.addressee, 1001);
        QCOMPARE(r.added.ids.size(), 160);
        QCOMPARE(r.conversation.groupId, id);
        // Unknown users are skipped: the group stays empty and can go.
        QTest::qWait(200);
        a.select(QStringLiteral("临时组"));
        QCOMPARE(a.node(QStringLiteral("临时组"))->childCount(), 0);
        // With IdCancel the group stays. The unscripted second attempt deletes it in the tree, in
        // the roster and in the peer's groupCreator map.
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        a.trigger("NDelGroup2");
        QVERIFY(a.node(QStringLiteral("临时组")));
        a.trigger("NDelGroup2");
        QVERIFY(!a.node(QStringLiteral("临时组")));
        QVERIFY(!a.w->roster.FindGroupById(id));
        bool gone = false;
        QTRY_VERIFY([&] {
            m_peer.call([&](MessengerPeer &p) { gone = !p.groupCreator.contains(id); });
            return gone;
        }());
        // A reserved group is never deleted.
        DepartmentRecord reserved;
        reserved.id = ReservedGroupIds + 1;
        reserved.name = QStringLiteral("系统组");
        a.w->roster.departments.append(reserved);
        a.w->TrevUserList->setCurrentItem(a.w->rosterTree->AddGroupNode(nullptr, reserved));
        a.trigger("NDelGroup2");
        QCOMPARE(lastBox(), QStringLiteral("不能删除该组"));
        // The company's departments are not the user's to delete on the server either.
        int refusedBefore = 0;
        m_peer.call([&](MessengerPeer &p) { refusedBefore = int(p.refusedChanges.size()); });
        // A raw delete of department 30 by 1001. The peer must refuse it and keep the department,
        // as the scan of its departments then shows.
        QVERIFY(a.w->session->link.send(GroupCode::DeleteGroup, GroupPairRecord{30, 1001}.encode()));
        QTRY_VERIFY([&] {
            int refused = 0;
            m_peer.call([&](MessengerPeer &p) { refused = int(p.refusedChanges.size()); });
            return refused > refusedBefore;
        }());
        bool kept = false;
        m_peer.call([&](MessengerPeer &p) {
            for (const DepartmentRecord &d : p.departments)
                kept = kept || d.id == 30;
        });
        QVERIFY(kept);
    }

    // An outside contact: requested, agreed, added on both sides; refused; the input refusals.
    void outsideContacts()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        // Not in the company's roster, nor linked into it.
        Client p1(m_port, QStringLiteral("partner02"), QStringLiteral("pq"));
        Client p2(m_port, QStringLiteral("partner03"), QStringLiteral("pq"));
        QVERIFY(a.login());
        QVERIFY(p1.login());
        QVERIFY(p2.login());
        // 客户组 is the group the outside contacts are filed into.
        a.inputs = {QStringLiteral("客户组")};
        a.select(QStringLiteral("销售部"));
        a.trigger("N13");
        QTRY_VERIFY(a.node(QStringLiteral("客户组")));

        MsgBox::clearRecorded();
        a.select(QStringLiteral("客户组"));
        // Four answers to L1: the own account, an existing colleague, an unknown account, and an
        // empty text. The empty one raises no box.
        a.inputs = {QStringLiteral("DEMO"), QStringLiteral("zhangwei"), QStringLiteral("nobody"), QString()};
        a.trigger("L1");
        QCOMPARE(lastBox(), QStringLiteral("不能加入自己"));
        a.trigger("L1");
        QCOMPARE(lastBox(), QStringLiteral("已经存在该帐号!"));
        a.trigger("L1");
        QCOMPARE(lastBox(), QStringLiteral("不存在该帐号!"));
        const int boxes = int(MsgBox::recorded().size());
        a.trigger("L1");
        QCOMPARE(int(MsgBox::recorded().size()), boxes);

        // Agreed: the requester files the contact, the contact files the requester.
        a.inputs = {QStringLiteral("partner02")};
        // The request to partner02 is queued as pending on p1; the tray double-click takes it off
        // the queue and opens the request window.
        a.trigger("L1");
        QTRY_COMPARE(p1.w->groups->pendingRequests.size(), 1);
        const ContactRequestRecord asked = p1.w->groups->pendingRequests.first();
        QCOMPARE(asked.requesterNickname, QStringLiteral("演示用户"));
        QCOMPARE(RequestLineText(asked, QStringLiteral("partner02")), QStringLiteral("演示用户(请求您加为好友)"));
        p1.w->TrayDoubleClick();
        QVERIFY(p1.w->groups->pendingRequests.isEmpty());
        auto *request = p1.w->findChild<TFormRequest *>();
        QVERIFY(request);
        QCOMPARE(request->Label1->text(), QStringLiteral("演示用户 请求您加为好友"));
        QCOMPARE(request->BitBtn1->text(), QStringLiteral("同意"));
        // Agreeing files 1102 into a's group, gives a two balloons and adds the membership on the
        // server.
        request->BitBtn1->click();
        QTRY_VERIFY(RosterTree::childOf(a.node(QStringLiteral("客户组")), 1102));
        QVERIFY(a.balloons.contains(QStringLiteral("外部老赵 同意加入群 客户组")));
        QVERIFY(a.balloons.contains(QStringLiteral("您已加上好友 外部老赵")));
        QTRY_VERIFY(memberOf(RosterTree::nodeId(a.node(QStringLiteral("客户组"))), 1102));
        // The contact is asked to file the requester into a group of his own.
        QTRY_COMPARE(p1.w->groups->pendingRequests.size(), 1);
        QCOMPARE(p1.w->groups->pendingRequests.first().state, '4');
        QWidget *list = p1.w->ShowMessageList();
        QVERIFY(list);
        auto *mess = static_cast<TFormMess *>(list);
        QCOMPARE(mess->bsSkinListBox1->item(0)->text(), QStringLiteral("演示用户(加入组)"));
        // Clicking the line hides the list and opens a request window.
        mess->LineClick(0);
        QVERIFY(!mess->isVisible());
        request = nullptr;
        // The agreed request window may still exist among the children, so the one with state '4'
        // is picked.
        for (TFormRequest *f : p1.w->findChildren<TFormRequest *>())
            request = f->record.state == '4' ? f : request;
        QVERIFY(request);
        QCOMPARE(request->windowTitle(), QStringLiteral("加入好友"));
        QCOMPARE(request->Label1->text(), QStringLiteral("加入：演示用户"));
        QVERIFY(request->CBGroup->isVisibleTo(request));
        // A new group name typed into the combo makes p1 create that group holding 1001.
        request->CBGroup->setEditText(QStringLiteral("合作客户"));
        request->BitBtn1->click();
        QTRY_VERIFY(p1.node(QStringLiteral("合作客户")));
        QVERIFY(RosterTree::childOf(p1.node(QStringLiteral("合作客户")), 1001));
        QVERIFY(p1.balloons.contains(QStringLiteral("演示用户 已加入组 合作客户")));

        // Refused.
        a.select(QStringLiteral("客户组"));
        a.inputs = {QStringLiteral("partner03")};
        a.trigger("L1");
        QTRY_COMPARE(p2.w->groups->pendingRequests.size(), 1);
        auto *refuse = static_cast<TFormRequest *>(p2.w->OpenRequest(p2.w->groups->pendingRequests.takeFirst()));
        // The second button refuses. a gets a refusal balloon, and 1103 never enters the group.
        refuse->bsSkinButton2->click();
        QTRY_VERIFY(a.balloons.contains(QStringLiteral("外部老钱 拒绝加入群 客户组")));
        QVERIFY(!RosterTree::childOf(a.node(QStringLiteral("客户组")), 1103));

        // The contact's details from the server.
        a.select(QStringLiteral("张伟"));
        // B1 opens the details of the selected colleague 1002, filled from the server, including
        // the company set in initTestCase.
        a.trigger("B1");
        auto *details = a.w->findChild<TFormShowUser *>();
        QVERIFY(details);
        QCOMPARE(details->windowTitle(), QStringLiteral("查看联系人信息"));
        QCOMPARE(details->field("LoginName")->text(), QStringLiteral("zhangwei"));
        QCOMPARE(details->field("LINKMAN")->text(), QStringLiteral("张伟"));
        QCOMPARE(details->field("MOBILE")->text(), QStringLiteral("13800000002"));
        QCOMPARE(details->field("ENTNAME")->text(), QStringLiteral("本公司"));
        QCOMPARE(details->findChild<QComboBox *>(QStringLiteral("TRADE"))->currentText(), QStringLiteral("通讯"));
        details->close();
    }

    // The contact menu's twins of the group items and "邀请" act as the tree menu's do.
    void contactMenuItems()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(a.login());
        a.select(QStringLiteral("张伟"));
        a.inputs = {QStringLiteral("联系人菜单群"), QStringLiteral("联系人菜单组")};
        a.trigger("NNewGroup");
        QTRY_VERIFY(a.node(QStringLiteral("联系人菜单群")));
        a.select(QStringLiteral("张伟"));
        a.trigger("G2");
        QTRY_VERIFY(a.node(QStringLiteral("联系人菜单组")));
        QVERIFY(!a.node(QStringLiteral("联系人菜单组"))->parent());
        // A member added from a contact's menu goes into that contact's group.
        a.select(QStringLiteral("联系人菜单组"));
        a.picks = {{1004}};
        a.trigger("MenuItem11");
        QTRY_VERIFY(RosterTree::childOf(a.node(QStringLiteral("联系人菜单组")), 1004));
        // With the member 1004 selected, NAddGroupMember adds the pick into that member's group.
        a.w->TrevUserList->setCurrentItem(RosterTree::childOf(a.node(QStringLiteral("联系人菜单组")), 1004));
        a.picks = {{1006}};
        a.trigger("NAddGroupMember");
        QTRY_VERIFY(RosterTree::childOf(a.node(QStringLiteral("联系人菜单组")), 1006));
        MsgBox::clearRecorded();
        // With a member selected, NDelGroup refers to the member's group, which still has members
        // and is refused.
        a.trigger("NDelGroup");
        QCOMPARE(lastBox(), QStringLiteral("删除分组前请先清空里面的联系人"));
        a.inputs = {QStringLiteral("DEMO")};
        a.trigger("N12");
        QCOMPARE(lastBox(), QStringLiteral("不能加入自己"));
        // "邀请" with a department selected asks for the account.
        a.select(QStringLiteral("联系人菜单组"));
        a.inputs = {QStringLiteral("nobody")};
        // Clicking Label1 with a group selected asks for an account, which uses up the one queued
        // answer.
        QTest::mouseClick(a.w->Label1, Qt::LeftButton);
        QCOMPARE(lastBox(), QStringLiteral("不存在该帐号!"));
        QVERIFY(a.inputs.isEmpty());
        // The tray's list and double click take the pending requests.
        ContactRequestRecord r;
        r.requesterNickname = QStringLiteral("甲");
        r.contactUser = QStringLiteral("DEMO");
        // Two identical requests are placed straight into the queue. The tray double-click takes
        // one, hides the list and opens exactly one request window.
        a.w->groups->pendingRequests = {r, r};
        auto *list = static_cast<TFormMess *>(a.w->ShowMessageList());
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->Label1->text(), QStringLiteral("全部显示(2)"));
        a.w->TrayDoubleClick();
        QCOMPARE(a.w->groups->pendingRequests.size(), 1);
        QVERIFY(!list->isVisible());
        QCOMPARE(a.w->findChildren<TFormRequest *>().size(), 1);
        // The own picture opens the picture dialog.
        bool opened = false;
        // The timer fires only once an event loop runs, here the picture dialog's own, so it finds
        // the dialog visible and rejects it, letting click() return.
        QTimer::singleShot(0, [&opened] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("FormPerson") && w->isVisible()) {
                    opened = true;
                    static_cast<QDialog *>(w)->reject();
                }
            }
        });
        a.w->Image3->click();
        QVERIFY(opened);
    }

    // Drives TFormMess against a fake source without any server: one waiting window plus three
    // requests makes the count 4.
    void messageList()
    {
        QWidget chat;
        chat.setWindowTitle(QStringLiteral("张伟(2)"));
        QList<QWidget *> queue = {&chat};
        QList<ContactRequestRecord> requests(3);
        requests[0].requesterNickname = QStringLiteral("甲");
        // A nonzero groupFlag with a group name gives the group invitation wording on the line.
        requests[0].groupFlag = 9;
        requests[0].groupName = QStringLiteral("甲群");
        // State 'e' gives a notice line instead of a request.
        requests[1].state = 'e';
        requests[2].requesterNickname = QStringLiteral("乙");
        // A contactUser other than ownUserName gives the third-party wording that names both
        // people.
        requests[2].contactUser = QStringLiteral("other");
        requests[2].contactNickname = QStringLiteral("丙");
        QStringList opened;
        QList<QWidget *> shown;
        bool allTaken = false;
        MessageListSource source;
        source.waitingWindows = [&] { return queue; };
        source.takeWindow = [&](QWidget *w) { queue.removeAll(w); shown.append(w); };
        source.requests = [&]() -> QList<ContactRequestRecord> & { return requests; };
        source.openRequest = [&](const ContactRequestRecord &r) { opened.append(r.requesterNickname); };
        source.allTaken = [&] { allTaken = true; };
        source.ownUserName = QStringLiteral("DEMO");
        TFormMess list(source);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list, WaitLimitMs));
        QVERIFY(list.Label1->isVisible() && list.bsSkinListBox1->isVisible());
        QCOMPARE(list.Label1->text(), QStringLiteral("全部显示(4)"));
        QCOMPARE(list.bsSkinListBox1->item(0)->text(), QStringLiteral("张伟(2)"));
        QCOMPARE(list.bsSkinListBox1->item(1)->text(), QStringLiteral("甲(请求您加入群 甲群)"));
        QCOMPARE(list.bsSkinListBox1->item(2)->text(), QStringLiteral("请到“网络管理”处理握手"));
        QCOMPARE(list.bsSkinListBox1->item(3)->text(), QStringLiteral("请求(乙 想加 丙 为好友)"));
        // The notice line goes and opens nothing.
        list.LineClick(2);
        QVERIFY(opened.isEmpty());
        QCOMPARE(list.Label1->text(), QStringLiteral("全部显示(3)"));
        // A request line opens its window.
        list.LineClick(1);
        QCOMPARE(opened, QStringList{QStringLiteral("甲")});
        QCOMPARE(requests.size(), 1);
        QCOMPARE(list.Label1->text(), QStringLiteral("全部显示(2)"));
        // "全部显示" takes the rest.
        list.Label1Click();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(shown, QList<QWidget *>{&chat});
        QVERIFY(allTaken);
        QVERIFY(!list.isVisible());
    }

    void windowsShown()
    {
        // This client never logs in, so its roster has no departments.
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        ContactRequestRecord r;
        r.requesterNickname = QStringLiteral("甲");
        r.state = '4';
        r.groupFlag = 3;
        r.groupName = QStringLiteral("甲群");
        auto *request = new TFormRequest(r, *a.w->groups);
        request->show();
        QVERIFY(QTest::qWaitForWindowExposed(request, WaitLimitMs));
        // The group text wins, with the buttons of an invitation.
        QCOMPARE(request->Label1->text(), QStringLiteral("甲 请求您加入群 甲群"));
        QCOMPARE(request->BitBtn1->text(), QStringLiteral("同意"));
        QVERIFY(!request->CBGroup->isVisible());
        request->close();
        // State "4": the groups to file into, only "我的好友" without departments.
        r.groupFlag = 0;
        request = new TFormRequest(r, *a.w->groups);
        request->show();
        QVERIFY(QTest::qWaitForWindowExposed(request, WaitLimitMs));
        for (const char *name : {"Label1", "Label2", "CBGroup", "BitBtn1", "bsSkinButton2"})
            QVERIFY2(request->findChild<QWidget *>(QString::fromLatin1(name))->isVisible(), name);
        QCOMPARE(request->CBGroup->count(), 1);
        QCOMPARE(request->CBGroup->itemText(0), QStringLiteral("我的好友"));
        // Cancel closes without an answer.
        request->bsSkinButton2->click();

        ContactDetails d;
        d.company = QStringLiteral("本公司");
        // Every field must be visible even though only the company is set; MOBILE is limited to 11
        // characters and ENTNAME cannot be edited.
        auto *details = new TFormShowUser(d);
        details->show();
        QVERIFY(QTest::qWaitForWindowExposed(details, WaitLimitMs));
        for (const char *name : {"ENTNAME", "LINKMAN", "MOBILE", "LINKPHONE", "FAX", "POSTCODE", "EMAIL", "ADDRESS", "PROVINCE",
                                 "CITY", "TRADE", "SIGN", "LoginName", "SERVICECODE"})
            QVERIFY2(details->findChild<QWidget *>(QString::fromLatin1(name))->isVisible(), name);
        QCOMPARE(details->field("MOBILE")->maxLength(), 11);
        QVERIFY(details->field("ENTNAME")->isReadOnly());
        details->close();

        TSelMemberForm picker(a.w->roster, 1001);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker, WaitLimitMs));
        QVERIFY(picker.TrevUserList->isVisible());

        // The page window: the self-service page of the account, opened in the desktop's browser.
        QList<QUrl> pages;
        // URLs are captured here instead of going to the desktop browser; the hook is cleared at
        // the end of the test.
        PageOpener() = [&pages](const QUrl &url) {
            pages.append(url);
            return true;
        };
        // The "&x=1" in the account must stay inside the decoded sn value and must not become its
        // own x parameter. pwd carries the digest, which must not appear in the window's text.
        Messenger::TNET page(QStringLiteral("DEMO&x=1"), QStringLiteral("demo"), a.w.get());
        page.OpenPage(QStringLiteral("hard"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, WaitLimitMs));
        QVERIFY(page.WebBrowser1->isVisible());
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().path(), QStringLiteral("/login.aspx"));
        const QUrlQuery query(pages.first());
        QCOMPARE(query.queryItemValue(QStringLiteral("sn"), QUrl::FullyDecoded), QStringLiteral("DEMO&x=1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("flag")), QStringLiteral("hard"));
        QCOMPARE(query.queryItemValue(QStringLiteral("pwd")), PasswordDigest(QStringLiteral("demo")));
        QVERIFY(query.hasQueryItem(QStringLiteral("mobile")));
        QVERIFY(!query.hasQueryItem(QStringLiteral("x")));
        QVERIFY(!page.WebBrowser1->toPlainText().contains(PasswordDigest(QStringLiteral("demo"))));
        page.close();
        // Button 9 of the main window opens it as "网络硬盘".
        QTimer::singleShot(0, [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("NET") && w->isVisible()) {
                    QCOMPARE(w->windowTitle(), QStringLiteral("网络硬盘"));
                    w->close();
                }
            }
        });
        a.w->ImageBarClick(9);
        QCOMPARE(pages.size(), 2);
        PageOpener() = nullptr;
    }

private:
    // Reads the peer's memberships through call(); it is polled with QTRY because the server
    // records them asynchronously.
    bool memberOf(qint32 group, qint32 user)
    {
        bool found = false;
        m_peer.call([&](MessengerPeer &p) {
            for (const MembershipRecord &m : p.memberships)
                found = found || (m.departmentId == group && m.userId == user);
        });
        return found;
    }

};

// The test class is declared in this .cpp, so its moc output is included here.
QTEST_MAIN(TestMessengerGroups)
#include "tst_messengergroups.moc"
