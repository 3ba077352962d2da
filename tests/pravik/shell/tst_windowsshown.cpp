// Every window and panel of the main program as the user sees it: shown
// offscreen on a small screen (1024 x 700) with the program's placement, it
// lies wholly inside the screen, each control its description names is a
// visible descendant of the window, and no other top-level window appears
// beside it.
#include "appfiles.h"
#include "deadcontrols.h"
#include "mainprogramwindows.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "offscreenscreen.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const bool SmallScreen = UseOffscreenScreen(1024, 700);

// Where window lies when it reaches outside the screen's available area; empty when it lies inside.
QString Outside(const QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return QString();
    return QStringLiteral("%1,%2 %3x%4 (minimum %5x%6)")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(window->minimumSizeHint().width())
        .arg(window->minimumSizeHint().height());
}

// The visible top-level windows other than the given ones (menus and tool tips aside).
QStringList StrayWindows(const QList<const QWidget *> &expected)
{
    QStringList stray;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || expected.contains(w) || qobject_cast<QMenu *>(w) || w->windowType() == Qt::ToolTip)
            continue;
        stray << QString::fromLatin1(w->metaObject()->className()) + ":" + w->objectName() + ":" +
                     w->windowTitle();
    }
    return stray;
}

// The named controls of window that are missing or not visible.
QStringList Unseen(const QWidget *window, const QStringList &controls)
{
    QStringList unseen;
    for (const QString &name : controls) {
        const QList<QWidget *> found = window->findChildren<QWidget *>(name);
        const bool visible = std::any_of(found.begin(), found.end(), [](QWidget *w) { return w->isVisible(); });
        if (!visible)
            unseen << name + (found.isEmpty() ? " (missing)" : " (hidden)");
    }
    return unseen;
}

// The visible labels, buttons and lists of area that are narrower than their text
// or reach beyond the edge of one of their parents.
QStringList CutTexts(const QWidget *area)
{
    QStringList cut;
    const auto check = [&](const QWidget *w, const QString &text, int needed) {
        if (!w->isVisible() || text.isEmpty())
            return;
        bool inside = true;
        // Clipped by none of its parents up to the window (what scrolls aside).
        for (const QWidget *p = w->parentWidget(); inside && p; p = p->isWindow() ? nullptr : p->parentWidget()) {
            const auto *scroll = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            if (scroll && scroll->viewport() == p)
                break;
            inside = p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size()));
        }
        if (!inside || w->width() < needed)
            cut << text;
    };
    for (const QLabel *label : area->findChildren<QLabel *>())
        if (!label->wordWrap())
            check(label, label->text(), label->minimumSizeHint().width());
    for (const QAbstractButton *button : area->findChildren<QAbstractButton *>()) {
        // A push button needs room for its text; the others for their mark too.
        const int needed = qobject_cast<const QPushButton *>(button)
                               ? button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&'))
                               : button->minimumSizeHint().width();
        check(button, button->text(), needed);
    }
    for (const QComboBox *combo : area->findChildren<QComboBox *>())
        if (!combo->isEditable())
            check(combo, combo->currentText(), combo->fontMetrics().horizontalAdvance(combo->currentText()) + 20);
    return cut;
}

// With PV_LIST_CONTROLS set, prints the named visible controls of a window
// (to write a table row from what a window shows).
void List(const char *what, const QWidget *window)
{
    if (qEnvironmentVariableIsEmpty("PV_LIST_CONTROLS"))
        return;
    QStringList names;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && w->isVisible() &&
            !names.contains(w->objectName()))
            names << w->objectName();
    }
    qInfo().noquote() << what << ": \"" + names.join("\", \"") + "\"";
}

} // namespace

class TestWindowsShown : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void panels_data();
    void panels();
    void dialogs_data();
    void dialogs();
};

void TestWindowsShown::initTestCase()
{
    QVERIFY(SmallScreen);
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 700));
    InstallWindowPlacement();
}

// The panels of the navigation tree, shown in the main window's work area.
void TestWindowsShown::panels_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("contacts") << NodeCode::Contacts
                              << QStringList{"Label2", "Label4", "Label5", "AddContact", "ChangeContact", "Button3",
                                             "SearchContact", "SpeedButton1", "SelectAll", "TurnOver", "Button4",
                                             "Button1", "PrintContact", "dbgrid1"};
    QTest::newRow("SMS drafts") << NodeCode::SmsDrafts
                                << QStringList{"DateTimePicker1", "DateTimePicker2", "ButtonQuery", "Button14",
                                               "ButtonResend", "ButtonExport", "Button1", "DBGrid3",
                                               "RecordCountLabel", "RecipientCountLabel", "DBGrid1", "Memo1"};
    QTest::newRow("SMS failed") << NodeCode::SmsFailed
                                << QStringList{"starttime", "enddate", "Button7", "Button5", "Button2", "Button1",
                                               "Button3", "Button6", "DBGrid1", "lrecord", "Label2", "DBGrid2",
                                               "Memo1"};
    QTest::newRow("SMS sent") << NodeCode::SmsSent
                              << QStringList{"dtime3", "dtime4", "ButtonQuery", "Button2", "Button10", "Button14",
                                             "Button1", "Button9", "DBGrid3", "Footer", "Label4", "Label2", "DBGrid1",
                                             "Memo1"};
    QTest::newRow("received") << NodeCode::Received
                              << QStringList{"starttime", "enddate", "btnQuery", "btnAdvancedQuery", "btnStatistics",
                                             "lrecord", "DBGrid1", "btnForward", "btnReply", "btnExport", "btnDelete",
                                             "btnRules", "btnRemind1", "btnRemind2"};
    QTest::newRow("charge records") << NodeCode::Charge
                                    << QStringList{"starttime", "enddate", "cbSearchField", "edSearch", "btnQuery",
                                                   "cbStatistics", "cbGroup1", "cbGroup2", "btnStatistics", "lrecord",
                                                   "DBGrid1", "btnReceive", "btnDelete", "btnSettings", "btnReply",
                                                   "btnExport", "btnSelectAll", "btnInvert"};
    QTest::newRow("survey records") << NodeCode::Survey << QStringList{"DBGrid3"};
}

void TestWindowsShown::panels()
{
    QFETCH(int, node);
    QFETCH(QStringList, controls);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    auto form = quietMainWindow();
    // On a small screen, restored from its maximised state: the size the
    // program starts with, fitted.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    form->FormActivate();
    form->SelectNodeByData(node);
    QTest::qWait(10);
    QVERIFY(form->PanelForm);
    const QString outside = Outside(form.get());
    QVERIFY2(outside.isEmpty(), qPrintable("the main window reaches outside the screen: " + outside));
    QVERIFY(form->width() >= 1000 && form->height() >= 650);
    const QStringList cut = CutTexts(form->Panel2);
    QVERIFY2(cut.isEmpty(), qPrintable("cut texts: " + cut.join(", ")));
    List(QTest::currentDataTag(), form->Panel2);
    const QStringList unseen = Unseen(form->Panel2, controls);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    const QStringList dead = DeadControls(form->Panel2);
    QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    const QStringList stray = StrayWindows({form.get()});
    QVERIFY2(stray.isEmpty(), qPrintable("stray windows: " + stray.join(", ")));
    // The tree keeps a usable width beside the panel.
    QVERIFY2(form->TreeView1->width() >= 150, qPrintable(QString::number(form->TreeView1->width())));

    // Leaving the panel leaves no window of it behind.
    form->SelectNodeByData(NodeCode::Contacts == node ? NodeCode::SmsSent : NodeCode::Contacts);
    QTest::qWait(10);
    const QStringList after = StrayWindows({form.get()});
    QVERIFY2(after.isEmpty(), qPrintable("stray windows after leaving: " + after.join(", ")));
}

using Maker = MadeWindow::Maker;
Q_DECLARE_METATYPE(Maker)

// The windows the menus, buttons and panels open.
void TestWindowsShown::dialogs_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QStringList>("controls");
    for (const MadeWindow &w : MainProgramDialogs())
        QTest::newRow(w.tag) << w.make << w.controls;
}

void TestWindowsShown::dialogs()
{
    QFETCH(Maker, make);
    QFETCH(QStringList, controls);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    std::unique_ptr<QWidget> window(make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
    QTest::qWait(10);
    const QString outside = Outside(window.get());
    QVERIFY2(outside.isEmpty(), qPrintable("the window reaches outside the screen: " + outside));
    List(QTest::currentDataTag(), window.get());
    const QStringList cut = CutTexts(window.get());
    QVERIFY2(cut.isEmpty(), qPrintable("cut texts: " + cut.join(", ")));
    const QStringList unseen = Unseen(window.get(), controls);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    const QStringList dead = DeadControls(window.get());
    QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    const QStringList stray = StrayWindows({window.get()});
    QVERIFY2(stray.isEmpty(), qPrintable("stray windows: " + stray.join(", ")));
}

QTEST_MAIN(TestWindowsShown)
#include "tst_windowsshown.moc"
