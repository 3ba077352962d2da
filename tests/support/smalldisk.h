#pragma once
// Moves the program folder's database to a small disk of its own, for the
// tests of what the program does when it cannot write: a tmpfs mounted for
// the test (needs root), full from the start or filled on demand, or a
// folder made read-only. AppDir points at the disk while it lives; the
// database reopens there. ok() is false (why() says why) when this machine
// allows none of it: the test then skips.
#include <QString>
#include <QTemporaryDir>

class SmallDisk {
public:
    enum class State {
        Full,     // filled before the database opens on it
        ReadOnly, // mounted read-only (root) or a folder without write permission
        Room,     // a few megabytes free; fill() takes them
    };
    explicit SmallDisk(State state);
    // The receive tests' form: full, else read-only.
    explicit SmallDisk(bool full) : SmallDisk(full ? State::Full : State::ReadOnly) {}
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; }

    // Takes every free byte of the disk (any thread); release() gives them back.
    void fill();
    void release();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_ok = false;
    QString m_why;
};
