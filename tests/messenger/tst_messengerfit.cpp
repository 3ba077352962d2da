// The messenger's windows fit a small screen under each skin the main
// program hands it, as the user meets them: on a 1024 x 768 screen with a
// panel along its bottom under the window manager, logged in beside a
// colleague, the main window and every window the commands of its menus
// open (the colleague chosen in the tree) and the windows those open can be
// shrunk into the screen's available area and show inside it.
#include "appfiles.h"
#include "avsetwizard.h"
#include "callpanel.h"
#include "colleague.h"
#include "colourwindows.h"
#include "deadcontrols.h"
#include "inifile.h"
#include "menucommands.h"
#include "messagebox.h"
#include "messengerdialogs.h"
#include "messenger/engine/messengerstore.h"
#include "notifywindow.h"
#include "recipientpicker.h"
#include "groupwindows.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quillcastwindow.h"
#include "rostertree.h"
#include "windowfit.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestMessengerFit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-messengerfit");
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
        CopyShippedSkins(m_dir.path());
    }
    // Two skins a test function and a child, each function a test of its
    // own under ctest (pv_split_test): all ten skins in one child took 18 s
    // on an idle machine, and were stopped after seven at 300 s where two
    // runs of the suite shared 8 cores beside other programs (load up to 86).
    void noneAndRed_data() { skins({{"0", ""}, {"1", "red1.skn"}}); }
    void noneAndRed() { everyWindowUnderTheSkin(); }
    void greenAndPurple_data() { skins({{"22", "green.skn"}, {"2", "purple.skn"}}); }
    void greenAndPurple() { everyWindowUnderTheSkin(); }
    void tanAndSpaceBlue_data() { skins({{"3", "tan.skn"}, {"5", "skin0000.skn"}}); }
    void tanAndSpaceBlue() { everyWindowUnderTheSkin(); }
    void clouds_data() { skins({{"6", "redxy.skn"}, {"7", "bluexy.skn"}}); }
    void clouds() { everyWindowUnderTheSkin(); }
    void usersOwn_data() { skins({{"4", "skins/blue.skn"}, {"4", "skins/silver.skn"}}); }
    void usersOwn() { everyWindowUnderTheSkin(); }

private:
    // The rows of a test function: what the main program writes for the
    // messenger, the skin's number and file ("0": none).
    static void skins(std::initializer_list<std::pair<const char *, const char *>> items);
    // Every window under the row's skin, in the function's child under the
    // window manager.
    void everyWindowUnderTheSkin();
};

void TestMessengerFit::skins(std::initializer_list<std::pair<const char *, const char *>> items)
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("file");
    for (const auto &[index, file] : items)
        QTest::newRow(*file ? file : "none") << QString::fromLatin1(index) << QString::fromLatin1(file);
}

void TestMessengerFit::everyWindowUnderTheSkin()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(QString, index);
    QFETCH(QString, file);
    InstallWindowPlacement();
    WindowStacking::BottomPanel panel(40);
    QVERIFY(panel.Reserved());

    MessengerPeerThread peer;
    TQuillcastX window;
    const std::unique_ptr<Colleague> zhang = LogInBesideColleague(window, peer);
    QVERIFY(zhang);
    QTreeWidgetItem *colleague = nullptr;
    QTRY_VERIFY((colleague = RosterTree::childOf(window.TrevUserList->topLevelItem(0), 1002)) ||
                (colleague = window.TrevUserList->findItems(QStringLiteral("张伟"), Qt::MatchStartsWith |
                                                                                    Qt::MatchRecursive)
                                 .value(0)));
    window.TrevUserList->setCurrentItem(colleague);
    // The main program's skin choice, as "ChangeSkin" hands it over.
    IniFile set(AppFile(QStringLiteral("set.ini")));
    set.WriteString(QStringLiteral("Set"), QStringLiteral("IMSkinIndex"), index);
    set.WriteString(QStringLiteral("Set"), QStringLiteral("IMSkinFile"), file);
    window.FormShow2();
    const QString look = qApp->styleSheet();
    QCOMPARE(look.isEmpty(), index == "0");

    FitWatch fit;
    fit.Check(&window);
    // Modal windows are checked as they open, then closed; questions are
    // answered "no".
    WalkWatch walk;
    walk.onModal = [&fit](QWidget *) { fit.CheckShown(); };
    const QStringList last = {QStringLiteral("MDisconnect"), QStringLiteral("MExit")};
    for (QMenu *menu : {window.PopFile, window.PopTray, window.PopState}) {
        for (QAction *a : CommandsOf(menu->actions())) {
            if (!a->isVisible() || !a->isEnabled() || last.contains(a->objectName()))
                continue;
            const QWidgetList before = QApplication::topLevelWidgets();
            MsgBox::scriptAnswers({MsgBox::IdCancel, MsgBox::IdCancel});
            a->trigger();
            QTest::qWait(10);
            fit.CheckShown();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && !before.contains(w) && w != &window)
                    w->close();
            if (!window.isVisible())
                window.show();
            window.TrevUserList->setCurrentItem(colleague);
        }
    }
    // The windows other windows open, made as they make them.
    const QList<std::function<QWidget *()>> makers = {
        [&] { return new TSystemSetForm(window.settings); },
        [] { return new TAVSetForm; },
        [] { return new TFormPerson; },
        [] { return new TAboutForm; },
        [&] { return new TSelUserForm(window.roster, window.rosterTree->ownId, window.rosterTree->ownUserName); },
        [&] { return new TSelMemberForm(window.roster, window.rosterTree->ownId); },
        [] { return new TMyInputBoxForm(QStringLiteral("群名称"), QStringLiteral("请输入群名称："), QString(), 20); },
        [] { return new TVideoForm; },
        [&] { return new TLoginForm(window.settings, [] { return false; }); },
        [&] { return new TPop3ServerForm(window.settings.userName, window.pop3Client); },
    };
    for (const auto &make : makers) {
        QPointer<QWidget> made = make();
        made->show();
        fit.CheckShown();
        delete made;
    }
    qInfo().noquote() << QTest::currentDataTag() << fit.checked << "windows; widest:" << fit.widest
                      << "; tallest:" << fit.tallest;
    QCOMPARE(qApp->styleSheet(), look);
    set.WriteString(QStringLiteral("Set"), QStringLiteral("IMSkinIndex"), QStringLiteral("0"));
    window.FormShow2();
    QVERIFY2(fit.AllFit(), "windows that do not fit, each in a warning above");
    QVERIFY(fit.checked >= 10);
}

QTEST_MAIN(TestMessengerFit)
#include "tst_messengerfit.moc"
