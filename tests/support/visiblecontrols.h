#pragma once
// What a test checks of a window the user sees: every control it names is
// there and visible.
#include <QStringList>
#include <QTest>
#include <QWidget>

// Every named control is a visible descendant of window; one missing or
// hidden fails the test.
inline void VerifyVisible(QWidget *window, const QStringList &names)
{
    for (const QString &name : names) {
        auto *child = window->findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        QVERIFY2(child->isVisible(), qPrintable(name));
    }
}
