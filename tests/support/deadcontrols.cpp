#include "deadcontrols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Reads the number of slots on a signal of any object: the protected
// QObject::receivers through a member pointer (no cast of the object to a
// type it is not).
struct SignalPeek : QObject {
    static int receiversOf(const QObject *object, const char *signal)
    {
        constexpr int (QObject::*receivers)(const char *) const = &SignalPeek::receivers;
        return (object->*receivers)(signal);
    }
};

int Answered(const QObject *object, std::initializer_list<const char *> signals_)
{
    int n = 0;
    for (const char *s : signals_)
        if (object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(s + 1)) >= 0)
            n += SignalPeek::receiversOf(object, s);
    return n;
}

bool ActionAnswered(const QAction *a)
{
    if (a->menu() || Answered(a, {SIGNAL(toggled(bool))}) > 0 ||
        (a->actionGroup() && Answered(a->actionGroup(), {SIGNAL(triggered(QAction *))}) > 0))
        return true;
    // Each menu and tool button that shows the action listens to it itself;
    // a menu, tool bar or tool button may also answer for all its actions.
    int own = 0;
    for (const QObject *o : a->associatedObjects()) {
        if (o->inherits("QMenu") || o->inherits("QToolButton"))
            ++own;
        if (Answered(o, {SIGNAL(triggered(QAction *))}) > 0 || Answered(o, {SIGNAL(actionTriggered(QAction *))}) > 0)
            return true;
    }
    return Answered(a, {SIGNAL(triggered(bool))}) > own;
}

// Shown to a user: not hidden itself, nor under a hidden widget other than a
// page a tab or stack keeps out of view.
bool Reachable(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
        if (!p->isHidden())
            continue;
        const QWidget *up = p->parentWidget();
        if (up && qobject_cast<const QStackedWidget *>(up))
            continue;
        return false;
    }
    return true;
}

QString Describe(const QObject *o, const QString &text)
{
    return QString::fromLatin1(o->metaObject()->className()) + ":" + o->objectName() + " (" + text + ")";
}

} // namespace

QStringList DeadControls(const QWidget *window)
{
    QStringList dead;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b) || b->objectName().startsWith("qt_"))
            continue;
        // A checkable button holds a state that others read when they run.
        if (!Reachable(b, window) || !b->isEnabled() || b->isCheckable())
            continue;
        if (qobject_cast<QDialogButtonBox *>(b->parentWidget()))
            continue;
        if (auto *push = qobject_cast<QPushButton *>(b); push && push->menu())
            continue;
        if (auto *tool = qobject_cast<QToolButton *>(b)) {
            if (tool->menu() || Answered(tool, {SIGNAL(triggered(QAction *))}) > 0)
                continue;
            // Its action answers for it (and is looked at as an action).
            if (tool->defaultAction())
                continue;
            // The scroll buttons of tab bars and the like.
            if (tool->parentWidget() && tool->parentWidget()->inherits("QTabBar"))
                continue;
        }
        if (b->group() && Answered(b->group(), {SIGNAL(buttonClicked(QAbstractButton *)),
                                               SIGNAL(idClicked(int)), SIGNAL(buttonToggled(QAbstractButton *, bool)),
                                               SIGNAL(idToggled(int, bool)), SIGNAL(buttonPressed(QAbstractButton *)),
                                               SIGNAL(idPressed(int))}) > 0)
            continue;
        if (Answered(b, {SIGNAL(clicked(bool)), SIGNAL(clicked()), SIGNAL(pressed()), SIGNAL(released()),
                         SIGNAL(toggled(bool))}) > 0)
            continue;
        dead << Describe(b, b->text());
    }
    // Actions placed on a widget of the window (tool bars, context menus).
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->isSeparator() || !a->isVisible() || a->isCheckable() || a->objectName().startsWith("qt_") ||
            a->objectName().startsWith("_q_") || a->menu())
            continue;
        if (a->associatedObjects().isEmpty())
            continue;
        if (!ActionAnswered(a))
            dead << Describe(a, a->text());
    }
    return dead;
}

WalkWatch::WalkWatch() : m_closer(new QTimer)
{
    m_closer->setInterval(10);
    QObject::connect(m_closer, &QTimer::timeout, [this] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (onModal)
            onModal(w);
        scan(w);
        modals << QString::fromLatin1(w->metaObject()->className());
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    });
    m_closer->start();
}

WalkWatch::~WalkWatch()
{
    delete m_closer;
}

void WalkWatch::scan(const QWidget *window)
{
    for (const QString &d : DeadControls(window)) {
        const QString line = QString::fromLatin1(window->metaObject()->className()) + " " + d;
        if (!dead.contains(line))
            dead << line;
    }
}
