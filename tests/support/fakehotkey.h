#pragma once
// A hot key backend without a display: it records what is grabbed, answers
// with scripted results and presses the key on demand.
#include "globalhotkey.h"

#include <QList>
#include <QPair>

class FakeHotKeyBackend : public GlobalHotKeyBackend {
public:
    ~FakeHotKeyBackend() override;
    bool grab(int modifiers, int virtualKey) override;
    void release() override;
    // A press of the held key (nothing when none is held).
    void press();

    // Every grab asked for: (modifiers, virtual key).
    QList<QPair<int, int>> grabs;
    int releases = 0;
    bool held = false;
    // The answers of the next grabs (true when the list is empty).
    QList<bool> results;

    // Hot keys created from now on get a fake backend; latest() is the last one made.
    static void install();
    static void uninstall();
    static FakeHotKeyBackend *latest();
};
