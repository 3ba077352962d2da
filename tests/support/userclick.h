#pragma once
// A click as the user makes it: through the window system to the window that
// holds the widget, so that a window blocked by a modal one does not get it
// (QTest's widget overload hands the event to the widget directly).
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

inline void ClickAsUser(QWidget *widget, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = {}, QPoint at = {})
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    QVERIFY2(window, "the widget's window is not shown");
    if (at.isNull())
        at = widget->rect().center();
    QTest::mouseClick(window, button, modifiers, widget->mapTo(top, at));
}
