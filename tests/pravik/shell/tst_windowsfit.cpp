// Every window of the main program fits a small screen under each skin, as
// the user meets it: on a 1024 x 768 screen with a panel along its bottom,
// under the window manager, the main window, every window its menu items and
// tool buttons open and every window those open can be shrunk into the
// screen's available area, and the window manager shows each whole inside it
// (read from the X server), so that none of its controls is out of reach,
// and each of its buttons has room for its text under the skin.
#include "appfiles.h"
#include "deadcontrols.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "mainprogramwindows.h"
#include "messagebox.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "records/receivedstatswindows.h"
#include "sending/festivalwindows.h"
#include "sending/taskreminders.h"
#include "sending/taskwizard.h"
#include "sending/voicerecorder.h"
#include "shell/networkwindow.h"
#include "shell/operatorwindows.h"
#include "shell/splashwindow.h"
#include "widgets/progresswindows.h"
#include "quietmainwindow.h"
#include "shell/mainwindow.h"
#include "windowfit.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QTest>

namespace {

const QSize Screen(1024, 768);
// A desktop's task bar along the bottom edge.
constexpr int PanelHeight = 40;

// Pages the commands hand to the desktop go nowhere.
class NoBrowser : public QObject {
    Q_OBJECT
public:
    NoBrowser()
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~NoBrowser() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public slots:
    void open(const QUrl &) {}
};

// The windows that other windows open, beside those MainProgramDialogs
// makes: the voice recorder and player, the task wizard's cycle page, the
// festival windows, the task reminder, the operator's password check, the
// network help, the received-SMS statistics, the progress windows and the
// splash window.
QList<MadeWindow::Maker> MoreWindows()
{
    return {
        [] { return new TfrmRecord; },
        [] { return new TFormYY; },
        [] { return new Tsetcyclefom; },
        [] { return new TMainSun_f; },
        [] { return new TFormUnitMessDate; },
        [] { return new TFormTaskMess; },
        [] { return new TfrmVerfyPass(QString()); },
        [] { return new TFormHelp; },
        [] { return new TSumRecieve; },
        [] { return new TJack_F(0); },
        [] { return new TJack_F(1); },
        [] { return new TSendSMSProcessForm; },
        [] { return new TPoolProcessForm; },
        [] { return new TForm6; },
    };
}

} // namespace

class TestWindowsFit : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    // The row of a test function: the skin menu's item (for the user's own
    // skin, CustomSkin and its file).
    static void skin(const char *item, const char *file = "");
    // Every window under the row's skin, in the function's child under the
    // window manager.
    void everyWindowUnderTheSkin();

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    // A skin a test function and a child, each function a test of its own
    // under ctest (pv_split_test): ten skins in one child took 84-130 s on 2
    // loaded cores, and where two runs of the suite shared 8 cores beside
    // other programs (load up to 86) a child of two skins took over 300 s.
    void classic_data() { skin("Window1"); }
    void classic() { everyWindowUnderTheSkin(); }
    void red_data() { skin("skin1"); }
    void red() { everyWindowUnderTheSkin(); }
    void green_data() { skin("skin22"); }
    void green() { everyWindowUnderTheSkin(); }
    void purple_data() { skin("skin2"); }
    void purple() { everyWindowUnderTheSkin(); }
    void tan_data() { skin("skin3"); }
    void tan() { everyWindowUnderTheSkin(); }
    void spaceBlue_data() { skin("skin5"); }
    void spaceBlue() { everyWindowUnderTheSkin(); }
    void redClouds_data() { skin("skin6"); }
    void redClouds() { everyWindowUnderTheSkin(); }
    void blueClouds_data() { skin("skin7"); }
    void blueClouds() { everyWindowUnderTheSkin(); }
    void usersBlue_data() { skin("CustomSkin", "skins/blue.skn"); }
    void usersBlue() { everyWindowUnderTheSkin(); }
    void usersSilver_data() { skin("CustomSkin", "skins/silver.skn"); }
    void usersSilver() { everyWindowUnderTheSkin(); }
};

void TestWindowsFit::skin(const char *item, const char *file)
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    QTest::newRow(*file ? file : item) << QString::fromLatin1(item) << QString::fromLatin1(file);
}

void TestWindowsFit::everyWindowUnderTheSkin()
{
    RUN_UNDER_WINDOW_MANAGER(Screen);
    QFETCH(QString, item);
    QFETCH(QString, file);
    InstallWindowPlacement();
    WindowStacking::BottomPanel panel(PanelHeight);
    QVERIFY(panel.Reserved());

    auto folder = FolderOnPeer(peer);
    QVERIFY(folder);
    CopyShippedSkins(folder->path());
    // Server 2, whose services (MMS, e-mail, fax, voice) the peer opens.
    AddParamRows({"port|80|network"});
    // Started before: the login keeps the skin chosen.
    folder->write("Update.ini", "[Set]\r\nIsUpdateSkin6=1\r\n");
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd, sSign) values ('DEMO', 'demo', '')"));
    auto form = quietMainWindow();
    UseGatewayPeer(peer);
    form->show();
    if (file.isEmpty())
        form->action(item)->trigger();
    else
        form->ChooseSkin("4", folder->path(file));
    QVERIFY(form->action(item)->isChecked());
    NoBrowser pages;

    // The skin stays on whatever the windows do.
    const QString look = qApp->styleSheet();
    QStringList lostTheSkin;
    FitWatch fit;
    fit.Check(form.get());
    // Modal windows are checked as they open, then closed.
    WalkWatch walk;
    walk.onModal = [&fit](QWidget *) { fit.CheckShown(); };

    static const QStringList skipped = {"MenuExit", "ToolExit", "Window1", "skin1", "skin22", "skin2", "skin3",
                                        "skin5",    "skin6",    "skin7",   "CustomSkin"};
    for (QAction *a : MainWindowCommands(*form)) {
        if (skipped.contains(a->objectName()))
            continue;
        const QWidgetList before = QApplication::topLevelWidgets();
        a->setEnabled(true);
        a->trigger();
        fit.CheckShown();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w) && w != form.get())
                w->close();
        if (!form->isVisible())
            form->show();
        if (qApp->styleSheet() != look)
            lostTheSkin << a->objectName();
    }
    QList<MadeWindow::Maker> makers = MoreWindows();
    for (const MadeWindow &made : MainProgramDialogs())
        makers << made.make;
    for (const MadeWindow::Maker &make : makers) {
        QPointer<QWidget> window = make();
        const QString name = QString::fromLatin1(window->metaObject()->className());
        window->show();
        fit.CheckShown();
        if (window)
            window->close();
        delete window;
        if (qApp->styleSheet() != look)
            lostTheSkin << name;
    }
    qInfo().noquote() << QTest::currentDataTag() << fit.checked << "windows; widest:" << fit.widest
                      << "; tallest:" << fit.tallest;
    QVERIFY2(fit.AllFit(), "windows that do not fit, each in a warning above");
    QVERIFY2(lostTheSkin.isEmpty(), qPrintable("the skin went after: " + lostTheSkin.join(", ")));
    form->action("Window1")->trigger();
    GatewayClose();
}

QTEST_MAIN(TestWindowsFit)
#include "tst_windowsfit.moc"
