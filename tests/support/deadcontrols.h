#pragma once
// The push buttons, tool buttons and actions of a window that a user can see
// and press but that nothing answers: no slot on their signals, no menu, no
// default action, no button group or button box that reacts for them.
// Check boxes, radio buttons and other checkable controls hold a state that
// other commands read, so they are not counted.
#include <QStringList>

#include <functional>

class QTimer;
class QWidget;

// "class:objectName (text)" of each dead control of window and its children.
QStringList DeadControls(const QWidget *window);

// A menu walk's watch over the windows its commands open: from its creation
// on, every modal window is scanned and closed (rejected) as it opens, its
// class noted in modals (onModal, when set, sees it first); scan() adds the
// dead controls of a window, each once, to dead as "class objectName (text)"
// lines.
class WalkWatch {
public:
    WalkWatch();
    ~WalkWatch();
    WalkWatch(const WalkWatch &) = delete;
    WalkWatch &operator=(const WalkWatch &) = delete;
    QStringList modals;
    QStringList dead;
    std::function<void(QWidget *)> onModal;
    void scan(const QWidget *window);

private:
    QTimer *m_closer;
};
