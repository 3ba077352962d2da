// The messenger's main window and link window: the named controls shown,
// the roster tree in its views, the link blocks handed to the main
// program's link window, "ChangeSkin" from it, and the exit rules.
#include "appfiles.h"
#include "endswithtest.h"
#include "fakemainlink.h"
#include "gbk.h"
#include "inifile.h"
#include "localservers.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "messengerpeer.h"
#include "colleague.h"
#include "deadcontrols.h"
#include "menucommands.h"
#include "messenger/engine/messengerstore.h"
#include "notifywindow.h"
#include "quillcastwindow.h"
#include "sendkeywindow.h"
#include "suite/suitelinks.h"
#include "testpaths.h"
#include "windowlink.h"
#include "updatepackagefiles.h"
#include "browserpage.h"
#include "chatwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTcpServer>
#include <QTimer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include <thread>

namespace {

EmployeeRecord employee(qint32 id, qint32 dept, const QString &user, const QString &nick, const QString &presence)
{
    EmployeeRecord e;
    e.userId = id;
    e.departmentId = dept;
    e.setUserName(user);
    e.nickname = nick;
    e.presence = presence;
    e.setMobile(QStringLiteral("1390000") + QString::number(id));
    e.setEmail(user + QStringLiteral("@example.com"));
    e.setFax(QStringLiteral("fax-") + QString::number(id));
    e.contactNumber = id * 10;
    return e;
}

DepartmentRecord department(qint32 id, qint32 parent, const QString &name, qint32 owner = 0)
{
    DepartmentRecord d;
    d.id = id;
    d.parentId = parent;
    d.name = name;
    d.owner = owner;
    return d;
}

// The tree as indented lines "text [kind picture]".
QString dump(QTreeWidget *tree)
{
    QStringList lines;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int depth) {
        lines.append(QString(depth * 2, QLatin1Char(' ')) + node->text(0) + QStringLiteral(" [") +
                     QString::number(RosterTree::kind(node)) + QLatin1Char(' ') + QString::number(RosterTree::picture(node)) +
                     QLatin1Char(']'));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines.join(QLatin1Char('\n'));
}

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &prefix)
{
    const auto found = tree->findItems(prefix, Qt::MatchStartsWith | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TestMessengerWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-messengerwindow");
        QVERIFY(m_dir.isValid());
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
    }

    void shownControls()
    {
        TQuillcastX window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        QStringList names = {QStringLiteral("TrevUserList"), QStringLiteral("LabelState"), QStringLiteral("Image3"),
                             QStringLiteral("Image_Menu"), QStringLiteral("ImageBrand"), QStringLiteral("Edit1"),
                             QStringLiteral("Image10"), QStringLiteral("Label1"), QStringLiteral("LblMailCount"), QStringLiteral("ImgEmail"),
                             QStringLiteral("LabelReconnect")};
        for (int n = 1; n <= 9; ++n)
            names.append(QStringLiteral("Image_%1").arg(n));
        for (const QString &name : names) {
            QWidget *w = window.findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QVERIFY2(w->isVisible(), qPrintable(name));
        }
        QCOMPARE(window.LabelState->text(), QStringLiteral("未登录"));
        QCOMPARE(window.findChild<QToolButton *>(QStringLiteral("Image_6"))->toolTip(), QStringLiteral("数据引擎"));
        for (const char *name : {"MConnect", "MDisconnect", "MConnectSet", "MSendMsg", "MSendFile", "MSendVoice", "MSendVideo",
                                 "MShowHistory", "MAVSets", "MChangeNameAndPassword", "N14", "N16", "MExit", "MOpen",
                                 "MAutoLeave", "MAutoBusy", "MOnline", "MBusy", "MWillBack", "MLeave", "MPhone", "MRepast",
                                 "NMeeting", "MOffline", "MOther", "NS1", "NS2", "NS3", "NS4", "NS5", "NS6", "NS7", "NS8",
                                 "NS9", "NR1", "NR2", "NR3", "NR4", "NR5", "S1", "M3", "F1", "S2", "W2", "S3", "NOpenGroup",
                                 "MenuItem9", "N13", "NDelGroup2", "NDelGroup", "MenuItem11", "NAddGroupMember",
                                 "NRemoveFromGroup", "L1", "N12", "G1", "NSendMail", "M1", "W1", "M2", "NOpenQun", "NSendSmsGrp"})
            QVERIFY2(window.item(QString::fromLatin1(name)), name);
        // Logged out, the session's items wait.
        QVERIFY(!window.item(QStringLiteral("MDisconnect"))->isEnabled());
        QVERIFY(!window.item(QStringLiteral("NR1"))->isEnabled());
        QVERIFY(window.item(QStringLiteral("MConnect"))->isEnabled());
    }

    void departmentView()
    {
        TQuillcastX window;
        fillRoster(window.roster);
        window.rosterTree->ownId = 1;
        window.rosterTree->connected = true;
        window.rosterTree->BuildRoster(0);
        window.rosterTree->PlaceLinkedContacts();
        window.rosterTree->UpdateGroupCounts();
        const QString tree = dump(window.TrevUserList);
        QCOMPARE(tree, QStringLiteral("公司员工 [1 2]\n"
                                      "  我的组(1/1) [1 2]\n"
                                      "    小陈 [2 7]\n"
                                      "  联机(3/3) [-1 5]\n"
                                      "    我 [2 7]\n"
                                      "    老王（忙碌） [2 9]\n"
                                      "    小陈 [2 7]\n"
                                      "  没有联机(0/2) [-1 5]\n"
                                      "    李四 [2 6]\n"
                                      "    赵六 [2 6]\n"
                                      "销售部(1/3) [1 2]\n"
                                      "  老王（忙碌） [2 9]\n"
                                      "  李四 [2 6]\n"
                                      "  华东(0/1) [1 2]\n"
                                      "    赵六 [2 6]\n"
                                      "无上级(0/0) [1 2]\n"
                                      "研发部(1/1) [1 2]\n"
                                      "  小陈 [2 7]"));
        // A presence change moves the node between the folders; the user's
        // choice of it stays (the menu's 发送消息 goes to the one chosen).
        QTreeWidgetItem *chosen = window.rosterTree->OfflineFolder->child(0);
        window.TrevUserList->setCurrentItem(chosen);
        window.roster.FindContactById(4)->presence = QStringLiteral("在外培训");
        window.rosterTree->RefreshContactNodes(4, true);
        QTreeWidgetItem *online = window.rosterTree->OnlineFolder;
        QCOMPARE(window.TrevUserList->currentItem(), chosen);
        QCOMPARE(chosen->parent(), online);
        QCOMPARE(online->text(0), QStringLiteral("联机(4/4)"));
        QVERIFY(findNode(window.TrevUserList, QStringLiteral("李四（在外培训）")));
        QCOMPARE(RosterTree::picture(findNode(window.TrevUserList, QStringLiteral("李四（在外培训）"))), 8);
        // Sorted by id inside the folder.
        QStringList order;
        for (int i = 0; i < online->childCount(); ++i)
            order.append(QString::number(RosterTree::nodeId(online->child(i))));
        QCOMPARE(order, QStringList({"1", "2", "3", "4"}));
        // Without the connection every online count is 0.
        window.rosterTree->connected = false;
        window.rosterTree->UpdateGroupCounts();
        QCOMPARE(online->text(0), QStringLiteral("联机(0/4)"));
    }

    // The login builds the tree with its counts before it joins the view:
    // the same tree as a build counted afterwards.
    void countedBuild_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("myContacts");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("first");
        QTest::newRow("connected") << 0 << true << true << QStringLiteral("公司员工");
        QTest::newRow("offline counts nobody") << 0 << true << false << QStringLiteral("公司员工");
        QTest::newRow("first department renamed and counted") << 0 << false << true << QStringLiteral("公司员工(1/3)");
        QTest::newRow("online-offline") << 1 << true << true << QStringLiteral("联机(3/3)");
        QTest::newRow("own groups") << 2 << true << true << QStringLiteral("公司员工");
    }
    void countedBuild()
    {
        QFETCH(int, view);
        QFETCH(bool, myContacts);
        QFETCH(bool, connected);
        QFETCH(QString, first);
        TQuillcastX window;
        fillRoster(window.roster);
        if (!myContacts)
            window.roster.departments.removeFirst();
        window.rosterTree->ownId = 1;
        window.rosterTree->userName = QStringLiteral("counted");
        window.rosterTree->connected = connected;
        window.rosterTree->BuildRoster(view);
        window.rosterTree->UpdateGroupCounts();
        const QString counted = dump(window.TrevUserList);
        window.rosterTree->BuildRoster(view, true);
        QCOMPARE(dump(window.TrevUserList), counted);
        QCOMPARE(window.TrevUserList->topLevelItem(0)->text(0), first);
        QCOMPARE(window.TrevUserList->currentItem(), window.TrevUserList->topLevelItem(0));
        // Later counts still start from the node's own name.
        window.rosterTree->UpdateGroupCounts();
        QCOMPARE(dump(window.TrevUserList), counted);
    }

    void otherViews()
    {
        TQuillcastX window;
        fillRoster(window.roster);
        window.rosterTree->ownId = 0; // a system user sees the contact numbers
        window.rosterTree->userName = QStringLiteral("me");
        window.rosterTree->BuildRoster(1);
        QVERIFY(findNode(window.TrevUserList, QStringLiteral("老王（忙碌） 20")));
        QCOMPARE(window.TrevUserList->topLevelItem(1)->childCount(), 2);
        // The own-groups view starts with "本部门" (renamed as the first root).
        window.rosterTree->ownId = 1;
        window.rosterTree->BuildRoster(2);
        QCOMPARE(window.TrevUserList->topLevelItemCount(), 1);
        QCOMPARE(window.TrevUserList->topLevelItem(0)->text(0), QStringLiteral("公司员工"));
        QVERIFY(MessengerStore(QStringLiteral("me\\Group\\本部门")).exists());
        // The main program's groups of toim.bin, nested.
        QList<ImGroupRecord> groups = {{5, 4, QStringLiteral("子组")}, {4, -1, QStringLiteral("客户")}};
        QFile file(AppFile(QStringLiteral("toim.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(EncodeImGroups(groups));
        file.close();
        window.rosterTree->BuildRoster(0);
        QTreeWidgetItem *customers = findNode(window.TrevUserList, QStringLiteral("客户"));
        QVERIFY(customers);
        QCOMPARE(RosterTree::kind(customers), int(ProgramGroupNode));
        QCOMPARE(customers->child(0)->text(0), QStringLiteral("子组"));
        QCOMPARE(RosterTree::picture(customers->child(0)), 15);
        QFile::remove(AppFile(QStringLiteral("toim.bin")));
    }

    // With the main program not running, a block starts it: a missing
    // program and one that does not start each get their own message.
    void mainProgramStarted()
    {
        TQuillcastX window;
        const ProgramStarter saved = SuiteProgramStarter();
        bool starts = false;
        QStringList started;
        SuiteProgramStarter() = [&](const QString &path, const QStringList &, const QProcessEnvironment &) {
            started << QFileInfo(path).fileName();
            return starts;
        };
        const QString program = AppFile(QStringLiteral("pravik"));
        QFile::remove(program);
        MsgBox::clearRecorded();
        window.SendToMainProgram(false, false);
        QCOMPARE(MsgBox::recorded().last().text, NotInstalledText(QStringLiteral("主程序 pravik")));
        QVERIFY(started.isEmpty());

        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        MsgBox::clearRecorded();
        window.SendToMainProgram(false, false);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("主程序 pravik 无法启动。"));
        starts = true;
        MsgBox::clearRecorded();
        window.SendToMainProgram(false, false);
        QVERIFY(MsgBox::recorded().isEmpty());
        QCOMPARE(started, QStringList({"pravik", "pravik"}));
        SuiteProgramStarter() = saved;
        QFile::remove(program);
    }

    void sendKeys()
    {
        TFormSendKey link;
        // The main program is not running.
        MsgBox::clearRecorded();
        QVERIFY(!link.SendKeys(QStringLiteral("1\n13800000001")));
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("目标窗口没找到！"));
        QVERIFY(!QFile::exists(TFormSendKey::HandOverFile()));

        FakeMainLink main;
        QVERIFY(link.SendKeys(QStringLiteral("s")));
        QCOMPARE(main.takePayloads(), QList<QByteArray>{QByteArray("s\0", 2)});
        QVERIFY(main.takeBlocks().isEmpty());
        QCOMPARE(main.senders.last(), QStringLiteral("FormVQP2P"));

        QVERIFY(link.SendKeys(QStringLiteral("c")));
        QCOMPARE(LinkPayloadText(main.takePayloads().last()), TFormSendKey::HandOverFile());
        QCOMPARE(main.takeBlocks(), QList<QStringList>{QStringList{QStringLiteral("c")}});
        QVERIFY(link.SendKeys(QStringLiteral("S")));
        QCOMPARE(main.takeBlocks(), QList<QStringList>{QStringList{QStringLiteral("S")}});

        // "ChangeSkin", exactly, reloads the skin.
        int reloads = 0;
        link.onChangeSkin = [&reloads] { ++reloads; };
        link.CopyData(LinkPayload(QStringLiteral("changeskin")));
        QCOMPARE(reloads, 0);
        link.CopyData(LinkPayload(QStringLiteral("ChangeSkin")));
        QCOMPARE(reloads, 1);
    }

    // "ChangeSkin": the skin the main program stored, relative to the
    // program folder or as the full path an older version stored into a
    // folder since moved; "0" takes it off.
    void followsTheMainProgramsSkin()
    {
        QDir().mkpath(AppFile(QStringLiteral("skins")));
        QFile skin(AppFile(QStringLiteral("skins/mine.skn")));
        QVERIFY(skin.open(QIODevice::WriteOnly) && skin.write("QWidget { color: #345678; }") > 0);
        skin.close();
        const auto cleanup = qScopeGuard([] {
            QFile::remove(AppFile(QStringLiteral("set.ini")));
            qApp->setStyleSheet(QString());
        });
        TQuillcastX window;
        IniFile set(AppFile(QStringLiteral("set.ini")));
        const auto choose = [&](const QString &index, const QString &file) {
            set.WriteString(QStringLiteral("Set"), QStringLiteral("IMSkinIndex"), index);
            set.WriteString(QStringLiteral("Set"), QStringLiteral("IMSkinFile"), file);
            window.FormShow2();
        };
        choose(QStringLiteral("4"), QStringLiteral("skins/mine.skn"));
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget { color: #345678; }"));
        choose(QStringLiteral("0"), QString());
        QCOMPARE(qApp->styleSheet(), QString());
        choose(QStringLiteral("4"), QStringLiteral("/gone/pravik/skins/mine.skn"));
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget { color: #345678; }"));
    }

    void handOverToTheMainProgram()
    {
        TQuillcastX window;
        std::unique_ptr<TFormSendKey> link(new TFormSendKey);
        window.linkWindow = link.get();
        fillRoster(window.roster);
        window.settings.userName = QStringLiteral("me");
        window.rosterTree->ownId = 1;
        window.rosterTree->BuildRoster(0);
        FakeMainLink main;

        // One colleague's number for an SMS, his e-mail for "2".
        window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("李四")));
        window.SendOneToPravik(QStringLiteral("1"));
        window.SendOneToPravik(QStringLiteral("2"));
        QCOMPARE(main.takeBlocks(), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("13900004")},
                                                        {QStringLiteral("2"), QStringLiteral("lisi@example.com")}}));
        // A department's fax numbers, last contact first.
        QTreeWidgetItem *sales = nullptr;
        for (int i = 0; i < window.TrevUserList->topLevelItemCount(); ++i)
            if (window.TrevUserList->topLevelItem(i)->text(0).startsWith(QStringLiteral("销售部")))
                sales = window.TrevUserList->topLevelItem(i);
        QVERIFY(sales);
        window.TrevUserList->setCurrentItem(sales);
        window.SendTopravik(QStringLiteral("3"));
        QCOMPARE(main.takeBlocks(), (QList<QStringList>{{QStringLiteral("3"), QStringLiteral("fax-4"), QStringLiteral("fax-2")}}));
        // Bar buttons 1-8 send their number; 9 sends nothing.
        window.ImageBarClick(7);
        QCOMPARE(main.takeBlocks(), (QList<QStringList>{{QStringLiteral("7")}}));
        // 9 opens the provider's page window "网络硬盘" (closed here by a timer).
        QList<QUrl> pages;
        PageOpener() = [&pages](const QUrl &url) {
            pages.append(url);
            return true;
        };
        QTimer::singleShot(0, &window, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("NET") && w->isVisible())
                    w->close();
        });
        window.ImageBarClick(9);
        QVERIFY(main.takeBlocks().isEmpty());
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages.first().toString().endsWith(QStringLiteral("&mobile=")));
        // The main program's provider site (scripts/run sets it to the local
        // site in the program folder's database) is where the page goes.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("site"));
            db.setDatabaseName(AppFile(QStringLiteral("pravik.db")));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("create table tParamSet (name text, value text, memo text)")));
            QVERIFY(query.exec(QStringLiteral("insert into tParamSet values ('ProviderSite', 'http://site.example.test/', 'network')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("site"));
        QTimer::singleShot(0, &window, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("NET") && w->isVisible())
                    w->close();
        });
        window.ImageBarClick(9);
        QCOMPARE(pages.size(), 2);
        QVERIFY2(pages.last().toString().startsWith(QStringLiteral("http://site.example.test/login.aspx?sn=me&flag=hard&pwd=")),
                 qPrintable(pages.last().toString()));
        QFile::remove(AppFile(QStringLiteral("pravik.db")));
        PageOpener() = nullptr;
        // The brand button shows the main program.
        window.ImageBrand->click();
        QCOMPARE(main.takePayloads().last(), QByteArray("s\0", 2));
    }

    // The net disk's address carries the password's digest: no command line
    // gets it, neither the browser's nor xdg-open's. They get a page of the
    // user's own, in a folder only the user enters, that forwards to the
    // address; the page goes after its time, and one left by a program that
    // was killed goes with the next page. Without a browser nothing the
    // program writes names the address either.
    void netDiskAddressOnlyToTheBrowser()
    {
        IniFile(AppFile(QStringLiteral("OEM.ini"))).WriteString(QStringLiteral("Setting"), QStringLiteral("ProviderSite"),
                                                                  QStringLiteral("http://sms.example.test"));
        QTemporaryDir bin;
        QTemporaryDir runtime;
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qputenv("BROWSER", browser);
            qputenv("XDG_RUNTIME_DIR", runtimeDir);
            ForwardingPageLifetimeMs() = 60000;
            QFile::remove(AppFile(QStringLiteral("OEM.ini")));
        });
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString pages = ForwardingPageFolder();
        QVERIFY(pages.startsWith(runtime.path() + QLatin1Char('/')));
        // A page left by a program killed a while ago.
        QVERIFY(QDir().mkpath(pages));
        QFile stale(pages + QStringLiteral("/page-stale.html"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        stale.close();
        // No xdg-open and no browser on the path.
        qputenv("PATH", bin.path().toUtf8());
        qunsetenv("BROWSER");
        TQuillcastX window;
        window.settings.userName = QStringLiteral("me");
        window.settings.password = QStringLiteral("口令");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        auto *netDisk = window.findChild<QToolButton *>(QStringLiteral("Image_9"));
        QVERIFY(netDisk);
        const auto clickAndClose = [&] {
            QTimer::singleShot(0, &window, [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("NET") && w->isVisible())
                        w->close();
            });
            QTest::mouseClick(netDisk, Qt::LeftButton);
        };
        static QStringList logged;
        logged.clear();
        const QtMessageHandler earlier = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { logged.append(message); });
        clickAndClose();
        qInstallMessageHandler(earlier);
        const QString digest = PasswordDigest(QStringLiteral("口令"));
        const QString all = logged.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(digest) && !all.contains(QStringLiteral("sn=me")) && !all.contains(QStringLiteral("FullyDecoded")),
                 qPrintable(all));
        // The page that could not be opened is gone, and so is the old one.
        QCOMPARE(QDir(pages).entryList(QDir::Files | QDir::Hidden), QStringList());

        // xdg-open writes its arguments, the modes of the page and of its
        // folder, and the page.
        const QString opened = bin.filePath(QStringLiteral("opened.txt"));
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nPATH=/usr/bin:/bin\npage=\"${1#file://}\"\n"
                     "{ printf '%s\\n' \"$@\"; stat -c %a \"$page\" \"$(dirname \"$page\")\"; cat \"$page\"; } > \"$0.tmp\"\n"
                     "mv \"$0.tmp\" \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // Long enough for the opener to start and read the page on a busy machine.
        ForwardingPageLifetimeMs() = 10000;
        clickAndClose();
        QTRY_VERIFY(QFileInfo::exists(opened));
        QFile record(opened);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(record.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        const QString page = QUrl(lines.value(0)).toLocalFile();
        QCOMPARE(QFileInfo(page).absolutePath(), pages);
        QCOMPARE(lines.value(1), QStringLiteral("600"));
        QCOMPARE(lines.value(2), QStringLiteral("700"));
        QVERIFY2(!lines.value(0).contains(digest) && !lines.value(0).contains(QStringLiteral("sn=me")), qPrintable(text));
        // It forwards to the whole address.
        const QString address = QStringLiteral("http://sms.example.test/login.aspx?sn=me&flag=hard&pwd=%1&mobile=").arg(digest);
        QVERIFY2(text.contains(QStringLiteral("content=\"0;url=") + address.toHtmlEscaped() + QLatin1Char('"')), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("window.location.replace(\"") + address + QStringLiteral("\")")), qPrintable(text));
        // Gone after its time.
        QTRY_VERIFY(!QFileInfo::exists(page));
    }

    void exitRules()
    {
        TQuillcastX window;
        std::unique_ptr<TFormSendKey> link(new TFormSendKey);
        window.linkWindow = link.get();
        window.show();
        // NoClose: the close button hides the window.
        window.settings.noClose = true;
        window.close();
        QVERIFY(!window.isVisible());
        QVERIFY(window.item(QStringLiteral("MExit"))->property("tag").toInt() != 1);
        // A phone call of the main program keeps the messenger.
        window.show();
        IniFile(AppFile(QStringLiteral("update.ini"))).WriteString(QStringLiteral("toim"), QStringLiteral("OnCalling"),
                                                                 QStringLiteral("1"));
        window.MExitClick();
        QVERIFY(window.isVisible());
        IniFile(AppFile(QStringLiteral("update.ini"))).WriteString(QStringLiteral("toim"), QStringLiteral("OnCalling"),
                                                                 QStringLiteral("0"));
        FakeMainLink main;
        window.MExitClick();
        QVERIFY(!window.isVisible());
        // The main program hears "c".
        QCOMPARE(main.takeBlocks(), (QList<QStringList>{{QStringLiteral("c")}}));
    }

    void startUpReadsTheMainProgramsAccount()
    {
        // Settings: the password comes from the environment; a bad number
        // does not stop the start.
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("HartTimer"),
                                                              QStringLiteral("abc"));
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        const MessengerSettings s =
            LoadMessengerSettings({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment);
        QCOMPARE(s.userName, QStringLiteral("DEMO"));
        QCOMPARE(s.password, QStringLiteral("demo"));
        QVERIFY(s.userFromCommandLine);
        QCOMPARE(s.heartbeatMs, 30000);
        QVERIFY(s.badValues.contains(QStringLiteral("HartTimer")));
        QCOMPARE(s.serverPort, quint16(5222));
        QVERIFY(LogsInAutomatically(s));
        // The message sound and the presence sounds ship in the program folder, as wave files.
        QCOMPARE(s.msgSound, AppDir() + QStringLiteral("Sound/Type.wav"));
        for (const char *sound : {"Sound/Type.wav", "Sound/in.wav", "Sound/out.wav"}) {
            QFile file(QStringLiteral(PV_PROGRAM_DIR "/") + QLatin1String(sound));
            QVERIFY2(file.open(QIODevice::ReadOnly), sound);
            const QByteArray head = file.read(44);
            QVERIFY2(head.startsWith("RIFF") && head.mid(8, 8) == "WAVEfmt " && head.mid(20, 2) == QByteArray("\x01\x00", 2) &&
                         head.mid(36, 4) == "data" && file.size() > 1000,
                     sound);
        }
        QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("ServerPort")), QStringLiteral("0"));
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QStringLiteral("15222"));
        QCOMPARE(LoadMessengerSettings({}, environment).serverPort, quint16(15222));
        // Without a user the messenger ends.
        TQuillcastX window;
        QVERIFY(!window.ActiveFormCreate({}, environment));
        // The windows' titles are their own: no application name is set for
        // the platform to add to them.
        QCOMPARE(window.windowTitle(), QStringLiteral("Morvik即时通讯"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // The messenger unpacks the update packages at its start as the main
    // program does: past a package it refuses, which it refuses once; the
    // install script of the one that went in runs through /bin/sh.
    void updatePackagesPastARefusedOne()
    {
        const QStringList files{QStringLiteral("z1.zzz"), QStringLiteral("z2.zzz"), QStringLiteral("install1.bat"),
                                QStringLiteral("install2.bat"), QStringLiteral("file1.txt"), QStringLiteral("file2.txt"),
                                QStringLiteral("installed2.txt"), QStringLiteral("Update.ini")};
        const auto cleanUp = qScopeGuard([&] {
            for (const QString &file : files)
                QFile::remove(m_dir.filePath(file));
        });
        const auto write = [this](const QString &name, const QByteArray &bytes) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        };
        write(files[0], UpdatePackageBytes({QStringLiteral("file1.txt|package 1"), QStringLiteral("..\\outside.txt|x")}));
        write(files[1], UpdatePackageBytes({QStringLiteral("file2.txt|package 2")}));
        write(files[2], "echo run >> file1.txt\n");
        write(files[3], "echo run >> installed2.txt\n");
        const QString refused = QStringLiteral("升级包z1.zzz含有程序文件夹以外的文件，未能安装");
        for (int start = 1; start <= 2; ++start) {
            MsgBox::clearRecorded();
            {
                TQuillcastX window;
                QVERIFY(!window.ActiveFormCreate({}, QProcessEnvironment()));
            }
            QStringList boxes;
            for (const MsgBox::Shown &box : MsgBox::recorded())
                boxes << box.text;
            QCOMPARE(boxes.filter(QStringLiteral("升级包")), start == 1 ? QStringList{refused} : QStringList());
        }
        QFile unpacked(m_dir.filePath(QStringLiteral("file2.txt")));
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QCOMPARE(unpacked.readAll(), QByteArray("package 2"));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("file1.txt"))));
        QTRY_VERIFY(QFileInfo(m_dir.filePath(QStringLiteral("installed2.txt"))).size() > 0);
    }

    void logsInFromTheWindow()
    {
        MessengerPeerThread peer;
        const quint16 port = peer.start();
        // Memberships naming the own department of 张伟 and of the user.
        peer.call([](MessengerPeer &p) {
            for (qint32 user : {1002, 1001}) {
                MembershipRecord m;
                m.departmentId = 10;
                m.userId = user;
                p.memberships.append(m);
            }
        });
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QString::number(port));
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        TQuillcastX window;
        QVERIFY(window.ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment));
        window.show();
        QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedIn);
        QTRY_VERIFY(window.TrevUserList->isVisible());
        QTRY_COMPARE(window.LabelState->text(), QStringLiteral("演示用户（联机）"));
        QVERIFY(window.item(QStringLiteral("MDisconnect"))->isEnabled());
        QVERIFY(findNode(window.TrevUserList, QStringLiteral("销售部")));
        QVERIFY(findNode(window.TrevUserList, QStringLiteral("华东销售")));
        // A member the download left out is looked up and placed in its department.
        QTRY_VERIFY(findNode(window.TrevUserList, QStringLiteral("合作伙伴小周")));
        QVERIFY(findNode(window.TrevUserList, QStringLiteral("合作伙伴小周"))->parent()->text(0).startsWith(QStringLiteral("技术部")));
        // 总经办 shows 张伟 once (the user himself is left out of his own department).
        QTreeWidgetItem *office = findNode(window.TrevUserList, QStringLiteral("总经办"));
        QVERIFY(office);
        QCOMPARE(office->childCount(), 1);
        QVERIFY2(office->text(0).endsWith(QStringLiteral("/1)")), qPrintable(office->text(0)));
        QCOMPARE(window.lastBalloonTitle, QStringLiteral("登录成功"));
        // The main program's own "s" brings the window forward; its close ends it.
        window.hide();
        int answer = -2;
        const QString title = window.windowTitle();
        std::thread sender([&answer, title] { answer = SendCopyData(title, 0, QByteArrayLiteral("s"), MainLinkTitle(), 5000); });
        QTRY_VERIFY(window.isVisible());
        sender.join();
        QCOMPARE(answer, 0);
        window.item(QStringLiteral("MDisconnect"))->trigger();
        // The session's last picture of the own state stays in the label.
        QCOMPARE(window.LabelState->text(), QStringLiteral("演示用户（断开）"));
        QCOMPARE(window.LabelReconnect->text(), QStringLiteral("重新登录"));
    }

    // A colleague who registers while the user is logged in joins the user's
    // roster at once, and his message comes with his name.
    void colleagueWhoRegistersMeanwhile()
    {
        MessengerPeerThread peer;
        TQuillcastX window;
        const quint16 port = LogInWindow(window, peer);
        QVERIFY(port);
        QTreeWidgetItem *office = findNode(window.TrevUserList, QStringLiteral("总经办"));
        QVERIFY(office);
        QCOMPARE(office->childCount(), 1);
        ChatClient newcomer(port, QStringLiteral("xiaoli"), QStringLiteral("xl"));
        QVERIFY(newcomer.login());
        const qint32 id = newcomer.session->ownId();
        QVERIFY(id > 0);
        // In his department and in the folder of those online.
        QTRY_COMPARE(window.rosterTree->contactNodes(id).size(), 2);
        QList<QTreeWidgetItem *> parents;
        for (QTreeWidgetItem *node : window.rosterTree->contactNodes(id)) {
            QCOMPARE(node->text(0), QStringLiteral("xiaoli"));
            parents.append(node->parent());
        }
        QVERIFY(parents.contains(office) && parents.contains(window.rosterTree->OnlineFolder));
        QTRY_VERIFY2(office->text(0).endsWith(QStringLiteral("(1/2)")), qPrintable(office->text(0)));

        const ParticipantBlock pair = ParticipantBlock::of({id, 1001});
        QVERIFY(newcomer.chat->SendMessage(pair, QStringLiteral("我是新来的"), ChatRecord()));
        QTRY_VERIFY(TChatingForm::FindChatWindow(pair, false, *window.chat));
        TChatingForm *chat = TChatingForm::FindChatWindow(pair, false, *window.chat);
        QTRY_COMPARE(chat->UnreadCount, 1);
        const QString shown = chat->MsgContent->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("我是新来的")) && shown.contains(QStringLiteral("xiaoli")), qPrintable(shown));
        QVERIFY(!chat->TVUserList->findItems(QStringLiteral("xiaoli"), Qt::MatchStartsWith).isEmpty());
    }

    // Without a tray (as here, and on desktops that have none) the notices
    // of the session rise in the corner of the screen instead of a balloon.
    void noticesWithoutTray_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << QStringLiteral("密码错误，请重新输入") << true << QStringLiteral("demo")
                                 << QStringLiteral("登录失败") << QStringLiteral("密码错误，请重新输入");
        // A password no login here kept a check of: the user is nobody known.
        QTest::newRow("unreachable") << QString() << false << QStringLiteral("notkept") << QStringLiteral("连接失败")
                                     << QStringLiteral("未能连接至服务器，请检查网络设置！");
        QTest::newRow("accepted") << QString() << true << QStringLiteral("demo") << QStringLiteral("登录成功")
                                  << QStringLiteral("您好：演示用户\n您已登录至 ");
    }

    void noticesWithoutTray()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, serverUp);
        QFETCH(QString, password);
        QFETCH(QString, title);
        QFETCH(QString, text);
        for (TMsgForm *popup : TMsgForm::openPopups())
            delete popup;
        MessengerPeerThread peer;
        quint16 port = peer.start();
        peer.call([refusal](MessengerPeer &p) { p.refuseReason = refusal; });
        if (!serverUp) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QString::number(port));
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), password);
        TQuillcastX window;
        window.session->quietAfterLoginMs = 0;
        QVERIFY(window.ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment));
        window.show();
        QVERIFY(!window.TrayIcon);
        auto popupWith = [](const QString &title, const QString &text) -> TMsgForm * {
            for (TMsgForm *popup : TMsgForm::openPopups())
                if (popup->LabelTitle->text() == title && popup->LabelMessage->text().startsWith(text))
                    return popup;
            return nullptr;
        };
        QTRY_VERIFY(popupWith(title, text));
        TMsgForm *popup = popupWith(title, text);
        QVERIFY(popup->isVisible() && popup->LabelTitle->isVisible() && popup->LabelMessage->isVisible());
        if (title != QStringLiteral("登录成功")) {
            QCOMPARE(window.LabelState->text(), QStringLiteral("未登录"));
            return;
        }
        // A colleague coming online is announced the same way.
        Colleague zhang(port);
        QTRY_VERIFY(popupWith(QStringLiteral("系统信息"), QStringLiteral("张伟 刚刚上线")));
    }

    // Every item of the main window's menus (its menu, the tray's, the state
    // menu and the tree's two right-click menus, each shown on the node it
    // is for) and every button and link of its bars, clicked as a user does,
    // logged in beside a colleague: each one does something, none says that
    // it is not provided, and no control of the window or of a window a
    // command opens answers nothing.
    void menuWalk()
    {
        MessengerPeerThread peer;
        TQuillcastX window;
        const std::unique_ptr<Colleague> zhang = LogInBesideColleague(window, peer);
        QVERIFY(zhang);
        QTreeWidgetItem *office = findNode(window.TrevUserList, QStringLiteral("总经办"));
        QVERIFY(office);
        QTreeWidgetItem *colleague = nullptr;
        QTRY_VERIFY((colleague = RosterTree::childOf(office, 1002)));
        QTreeWidgetItem *staff = window.TrevUserList->topLevelItem(0);
        QCOMPARE(staff->text(0), QStringLiteral("公司员工"));
        FakeMainLink main;
        QStringList urls;
        PageOpener() = [&urls](const QUrl &url) {
            urls << url.toString();
            return true;
        };
        const QString notProvided = QStringLiteral("此功能在本版本中尚未提供。");

        QStringList silent, refused;
        auto watch = std::make_unique<WalkWatch>();
        QStringList &modals = watch->modals;
        auto scanDead = [&watch](const QWidget *w) { watch->scan(w); };
        auto presences = [&peer] {
            qsizetype n = 0;
            peer.call([&n](MessengerPeer &p) { n = p.presences.size(); });
            return n;
        };
        // One command: what it did, judged after it ran.
        auto walk = [&](const QString &name, QTreeWidgetItem *node, const std::function<void()> &click,
                        QAction *action = nullptr) {
            if (node)
                window.TrevUserList->setCurrentItem(node);
            QSet<QWidget *> before;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    before.insert(w);
            const qsizetype presencesBefore = presences();
            const QString stateBefore = window.LabelState->text();
            const bool checkedBefore = action && action->isChecked();
            const bool visibleBefore = action && action->isVisible();
            MsgBox::clearRecorded();
            // Questions are answered "no": a walk deletes nothing.
            MsgBox::scriptAnswers({MsgBox::IdCancel, MsgBox::IdCancel});
            modals.clear();
            urls.clear();
            main.takeBlocks();
            main.takePayloads();
            click();
            QStringList shown;
            bool popup = false;
            bool any = false;
            // Until the command has done something (a busy machine may take its time).
            for (const QDeadlineTimer deadline(WaitLimitMs); !any && !deadline.hasExpired();) {
                QTest::qWait(10);
                shown.clear();
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && !before.contains(w) && !qobject_cast<QMenu *>(w))
                        shown << QString::fromLatin1(w->metaObject()->className());
                popup = popup || QApplication::activePopupWidget();
                any = !shown.isEmpty() || !modals.isEmpty() || !MsgBox::recorded().isEmpty() || !urls.isEmpty() ||
                      !main.blocks.isEmpty() || !main.payloads.isEmpty() || popup || presences() != presencesBefore ||
                      window.LabelState->text() != stateBefore || (action && action->isChecked() != checkedBefore) ||
                      (action && action->isVisible() != visibleBefore) || !window.isVisible();
            }
            if (QWidget *menu = QApplication::activePopupWidget())
                menu->close();
            for (const MsgBox::Shown &m : MsgBox::recorded())
                if (m.text == notProvided)
                    refused << name;
            if (!any)
                silent << name;
            // Windows the command opened are looked at and closed (running calls or transfers ended).
            MsgBox::scriptAnswers({MsgBox::IdOk, MsgBox::IdOk, MsgBox::IdOk});
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && !before.contains(w) && !qobject_cast<QMenu *>(w) && w != &window) {
                    scanDead(w);
                    w->close();
                }
            }
            QTest::qWait(10);
            scanDead(&window);
            if (!window.isVisible())
                window.show();
        };
        QSet<QString> walked;
        const QStringList last = {QStringLiteral("MDisconnect"), QStringLiteral("MExit")};
        auto walkMenu = [&](QMenu *menu, QTreeWidgetItem *node) {
            for (QAction *a : CommandsOf(menu->actions())) {
                if (!a->isVisible() || !a->isEnabled() || last.contains(a->objectName()))
                    continue;
                walked.insert(a->objectName());
                walk(a->objectName() + " on " + (node ? RosterTree::nodeName(node) : QStringLiteral("nothing")), node,
                     [a] { a->trigger(); }, a);
            }
        };
        // The tree's menus, each as the right button shows it on its node.
        for (QTreeWidgetItem *node : {colleague, office, staff, static_cast<QTreeWidgetItem *>(nullptr)}) {
            window.TrevUserList->scrollToItem(node ? node : staff);
            const QPoint at = node ? window.TrevUserList->visualItemRect(node).center()
                                   : QPoint(5, window.TrevUserList->viewport()->height() - 3);
            QVERIFY(!node || window.TrevUserList->itemAt(at) == node);
            emit window.TrevUserList->customContextMenuRequested(at);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            menu->close();
            walkMenu(menu, node);
        }
        // The window's menu, the tray's and the state menu, with the colleague selected.
        for (QMenu *menu : {window.PopFile, window.PopTray, window.PopState})
            walkMenu(menu, colleague);
        // The buttons and links of the bars.
        QList<QWidget *> controls = {window.Image3, window.Image_Menu, window.ImageBrand, window.Image10,
                                     window.LabelState, window.Label1, window.LblMailCount, window.ImgEmail};
        for (QToolButton *b : window.ImageBar)
            controls << b;
        window.Edit1->setText(QStringLiteral("短信"));
        for (QWidget *control : controls) {
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
            walk(control->objectName(), colleague, [control] { QTest::mouseClick(control, Qt::LeftButton); });
        }
        // Logging out, then the exit.
        for (const QString &name : last) {
            walked.insert(name);
            walk(name, colleague, [&window, name] { window.item(name)->trigger(); }, window.item(name));
        }
        const QStringList dead = watch->dead;
        watch.reset();
        PageOpener() = nullptr;
        for (const char *name : {"NR2", "NR3", "NR4", "MSendFile", "MSendVoice", "MSendVideo", "N14", "NOpenQun", "MenuItem9"})
            QVERIFY2(walked.contains(QString::fromLatin1(name)), name);
        QVERIFY2(refused.isEmpty(), qPrintable("commands that say they are not provided: " + refused.join(", ")));
        QVERIFY2(silent.isEmpty(), qPrintable("commands that do nothing: " + silent.join(", ")));
        QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    }

    void secondStartBringsTheFirstForward()
    {
        // The real program: one copy per brand; the main program's close ends
        // it. A copy in a program folder of its own, whose server port nothing
        // answers on, so that no running messenger is reached.
        if (!QFile::exists(QStringLiteral(PV_PROGRAM_DIR "/client")))
            QSKIP("the client program is not built");
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("client"));
        QVERIFY(QFile::copy(QStringLiteral(PV_PROGRAM_DIR "/client"), program));
        IniFile set(folder.filePath(QStringLiteral("set.ini")));
        set.WriteString(QStringLiteral("set"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        set.WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"), QString::number(FreeLoopbackPort()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The copy takes the suite's libraries from the build.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PV_PROGRAM_DIR));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing answers on its server port: the first copy stays offline.
        const QStringList arguments = {QStringLiteral("DEMO"), PasswordInEnvironmentMarker()};
        // Its windows are found among those of its own program folder.
        SetAppDir(folder.path());
        const auto restoreFolder = qScopeGuard([this] { SetAppDir(m_dir.path()); });
        QProcess first;
        first.setProcessEnvironment(environment);
        EndsWithTest(first);
        first.start(program, arguments);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY(FindWindowByTitle(QStringLiteral("Morvik即时通讯")));
        QVERIFY(FindWindowByTitle(MessengerLinkTitle()));
        QProcess second;
        second.setProcessEnvironment(environment);
        EndsWithTest(second);
        second.start(program, arguments);
        QVERIFY(second.waitForFinished(WaitLimitMs));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        // Closed by the main program as it exits.
        QVERIFY(SendClose(QStringLiteral("Morvik即时通讯"), WaitLimitMs));
        QVERIFY(first.waitForFinished(WaitLimitMs));
        // Started without an account, the messenger ends at once.
        QProcess bare;
        bare.setProcessEnvironment(environment);
        EndsWithTest(bare);
        bare.start(program, QStringList());
        QVERIFY(bare.waitForFinished(WaitLimitMs));
    }

private:
    void fillRoster(MessengerRoster &roster)
    {
        roster.departments = {department(100, 0, QStringLiteral("我的联系人")), department(10, 0, QStringLiteral("销售部")),
                              department(11, 10, QStringLiteral("华东")), department(12, 999, QStringLiteral("无上级")),
                              department(20, 0, QStringLiteral("研发部")), department(30, 0, QStringLiteral("我的组"), 1)};
        roster.employees = {employee(1, 20, QStringLiteral("me"), QStringLiteral("我"), QStringLiteral("联机")),
                            employee(2, 10, QStringLiteral("wang"), QStringLiteral("老王"), QStringLiteral("忙碌")),
                            employee(3, 20, QStringLiteral("chen"), QStringLiteral("小陈"), QStringLiteral("联机")),
                            employee(4, 10, QStringLiteral("lisi"), QStringLiteral("李四"), QStringLiteral("断开")),
                            employee(5, 11, QStringLiteral("zhao"), QStringLiteral("赵六"), QStringLiteral("显示为脱机"))};
        roster.memberships.clear();
        // Memberships naming a colleague's own department (and the own
        // user's) change nothing: each shows once, the own user not at all.
        for (const auto &[department, user] : {std::pair{30, 3}, std::pair{20, 3}, std::pair{20, 1}, std::pair{10, 4}}) {
            MembershipRecord m;
            m.departmentId = department;
            m.userId = user;
            roster.memberships.append(m);
        }
    }

    QTemporaryDir m_dir;
};

QTEST_MAIN(TestMessengerWindow)
#include "tst_messengerwindow.moc"
