// Every menu item and tool button of the main window, clicked as a user would:
// each one opens a window, shows a message or changes what the main window
// shows. Modal windows are closed by the test as they open; message boxes are
// recorded. A command that does nothing fails the walk unless it stands in the
// pending list below. No button or item of the main window or of a window a
// command opens may be left answering nothing (tests/support/deadcontrols.h).
#include "appfiles.h"
#include "data/appglobals.h"
#include "deadcontrols.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "localservers.h"
#include "mainprogramwindows.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "data/settings.h"
#include "suite/suitelinks.h"

#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>
#include <QMenu>
#include <QTest>
#include <QTimer>

// ============================================================================
// PENDING COMMANDS: commands whose windows belong to work still open.
// A command listed here may do nothing yet. When you build a command's window,
// delete its line here; the walk then holds it to doing something. The walk
// also fails when a listed command already does something, so the list never
// keeps a finished command.
// ============================================================================
static const QStringList PendingCommands = {
};
// ============================================================================

namespace {

// What a command did.
struct Effects {
    QStringList windows;  // modal or new top-level windows, by class name
    QStringList messages; // message boxes
    QStringList urls;     // pages and documents opened
    bool stateChanged = false;

    bool any() const { return !windows.isEmpty() || !messages.isEmpty() || !urls.isEmpty() || stateChanged; }
    QString describe() const
    {
        return QStringLiteral("windows %1, messages %2, urls %3, state %4")
            .arg(windows.join(','), messages.join(','), urls.join(','), stateChanged ? "changed" : "same");
    }
};

// Pages and documents the program hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void open(const QUrl &url) { urls << url.toString(); }
};

QString NameOf(const QAction *a) { return a->objectName().isEmpty() ? a->text() : a->objectName(); }

} // namespace

class TestMenuWalk : public QObject {
    Q_OBJECT

    GatewayPeer peer;

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void everyCommandDoesSomething();
    void deadControlsAreFound();
};

// The scan for dead controls finds a button and an action nothing answers,
// and passes over those something answers.
void TestMenuWalk::deadControlsAreFound()
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *dead = new QPushButton("dead", &dialog);
    dead->setObjectName("DeadButton");
    auto *live = new QPushButton("live", &dialog);
    live->setObjectName("LiveButton");
    connect(live, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *hidden = new QPushButton("hidden", &dialog);
    hidden->setObjectName("HiddenButton");
    layout->addWidget(dead);
    layout->addWidget(live);
    layout->addWidget(hidden);
    hidden->hide();
    auto *menu = new QMenu(&dialog);
    QAction *deadItem = menu->addAction("item");
    deadItem->setObjectName("DeadItem");
    QAction *liveItem = menu->addAction("other");
    liveItem->setObjectName("LiveItem");
    connect(liveItem, &QAction::triggered, &dialog, &QDialog::reject);
    dialog.show();
    const QStringList found = DeadControls(&dialog);
    QVERIFY2(found.size() == 2, qPrintable(found.join(", ")));
    QVERIFY2(found[0].contains("DeadButton") && found[1].contains("DeadItem"), qPrintable(found.join(", ")));
}

void TestMenuWalk::everyCommandDoesSomething()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    ResetGatewayState();
    peer.reset();
    peer.setAccount("SN300", "pw3", 800);
    AddParamRows({"port2|1|network3", "OtherServer1|peer,127.0.0.1," + QString::number(peer.port()) + "|network2"});
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd, sSign) values ('SN300', 'pw3', '')"));
    // A skin is on, so that the skin menu's first item (none) changes it.
    folder.write("redxy.skn", "QWidget {}");
    AddParamRows({"CurSkin|6|SkinSet", "Skin6|redxy.skn|SkinSet"});
    auto form = quietMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    form->FormActivate();

    UrlRecorder urls;
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");

    // Closes every modal window as it opens, noting its class; keeps the
    // buttons and items of the main window and of each window a command
    // opens that nothing answers.
    WalkWatch watch;
    QStringList &modals = watch.modals;
    const QStringList &dead = watch.dead;
    auto scanDead = [&watch](const QWidget *w) { watch.scan(w); };

    QList<QAction *> commands = MainWindowCommands(*form);
    QVERIFY(commands.size() > 10);
    // Exit ends the walk.
    std::stable_partition(commands.begin(), commands.end(), [](QAction *a) { return a->objectName() != "MenuExit"; });

    QStringList silent, finished, notInstalled;
    for (QAction *a : commands) {
        const QString name = NameOf(a);
        const QSet<QWidget *> before = [] {
            QSet<QWidget *> shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shown.insert(w);
            return shown;
        }();
        // Each command starts from the tree's first node, so a command that
        // selects the node an earlier one left selected still shows its effect.
        form->TreeView1->setCurrentItem(form->TreeView1->topLevelItem(0));
        QTest::qWait(5);
        const int panel = form->CurrentPanel, node = form->CurrentNodeData;
        const QString styleBefore = qApp->styleSheet();
        const bool checkedBefore = a->isChecked();
        MsgBox::clearRecorded();
        modals.clear();
        urls.urls.clear();

        const auto isNew = [&before](QWidget *w) {
            return w->isVisible() && !before.contains(w) && !qobject_cast<QMenu *>(w);
        };
        const auto observe = [&] {
            Effects e;
            e.windows = modals;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (isNew(w))
                    e.windows << QString::fromLatin1(w->metaObject()->className());
            for (const MsgBox::Shown &m : MsgBox::recorded())
                e.messages << m.text;
            e.urls = urls.urls;
            e.stateChanged = form->CurrentPanel != panel || form->CurrentNodeData != node || !form->isVisible() ||
                             qApp->styleSheet() != styleBefore || a->isChecked() != checkedBefore;
            return e;
        };
        const bool pending = PendingCommands.contains(name);

        a->setEnabled(true);
        a->trigger();
        QTest::qWait(20);
        // What comes later on a busy machine (a window opened from the event
        // loop) is waited for, but not for a command that may do nothing yet.
        if (!pending && !QTest::qWaitFor([&] { return observe().any(); }, WaitLimitMs))
            qDebug().noquote() << name << "did nothing within the tests' wait limit";
        const Effects e = observe();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (isNew(w)) {
                scanDead(w);
                w->close();
            }
        }
        for (const MsgBox::Shown &m : MsgBox::recorded()) {
            // "not installed" is for a program or file missing from the
            // program folder, never for a window of this program.
            const QString suffix = NotInstalledText(QString());
            if (m.text.endsWith(suffix)) {
                const QString file = m.text.chopped(suffix.size()).section(' ', -1);
                if (!m.text.chopped(suffix.size()).contains(' ') || QFile::exists(AppFile(file)))
                    notInstalled << name + " (" + m.text + ")";
            }
        }
        qDebug().noquote() << name << a->text() << "->" << e.describe();
        scanDead(form.get());

        // A command that closes the main window (the compaction restarts the
        // program) leaves it shown again, so that the commands after it are
        // judged by what they do and not by the window being gone.
        if (!form->isVisible()) {
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
        }

        if (!e.any() && !pending)
            silent << name + " (" + a->text() + ")";
        if (e.any() && pending)
            finished << name;
    }
    // Every node of the tree, with the panel it shows.
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it) {
        form->TreeView1->setCurrentItem(*it);
        QTest::qWait(5);
        scanDead(form.get());
    }
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    QVERIFY2(silent.isEmpty(), qPrintable("commands that do nothing: " + silent.join(", ")));
    QVERIFY2(finished.isEmpty(), qPrintable("take these off the pending list: " + finished.join(", ")));
    QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    QVERIFY2(notInstalled.isEmpty(), qPrintable("windows not installed: " + notInstalled.join(", ")));
    // Every pending entry names a command the window has.
    QStringList names;
    for (QAction *a : commands)
        names << NameOf(a);
    for (const QString &p : PendingCommands)
        QVERIFY2(names.contains(p), qPrintable("no such command: " + p));
}

QTEST_MAIN(TestMenuWalk)
#include "tst_menuwalk.moc"
