#pragma once
// The commands of menus as a walk over them clicks them: every action that
// does something itself, in menu order, each once; the actions of submenus
// are walked (the submenus are no commands), separators left out.
#include <QAction>
#include <QList>
#include <QMenu>

#include <functional>

inline QList<QAction *> CommandsOf(const QList<QAction *> &actions)
{
    QList<QAction *> out;
    std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &list) {
        for (QAction *a : list) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                walk(a->menu()->actions());
            else if (!out.contains(a))
                out << a;
        }
    };
    walk(actions);
    return out;
}
