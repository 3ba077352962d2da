#pragma once
// Moves the running program's database (the data module of a ProgramFolder)
// to a small disk of its own and reopens it there: a tmpfs mounted for the
// test, or a folder made read-only. Mounting needs root; ok() is false, with
// why() for QSKIP, where this machine allows it not. And a small tmpfs of a
// test's own for any files.
#include <QString>
#include <QTemporaryDir>

// A tmpfs of bytes mounted over dir (root only); why says what failed.
bool MountTmpfs(const QString &dir, qint64 bytes, QString *why = nullptr);
// Gives the tmpfs mounted over dir another size.
bool ResizeTmpfs(const QString &dir, qint64 bytes);
void UnmountTmpfs(const QString &dir);

// A tmpfs of its own (root only), unmounted when it goes, after whatever
// wrote to it.
struct SmallTmpfs {
    QTemporaryDir dir;
    bool mounted = false;
    QString why;
    explicit SmallTmpfs(qint64 bytes) { mounted = dir.isValid() && MountTmpfs(dir.path(), bytes, &why); }
    ~SmallTmpfs()
    {
        if (mounted)
            UnmountTmpfs(dir.path());
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;
    QString filePath(const QString &name) const { return dir.filePath(name); }
};

class SmallDisk {
public:
    enum Kind {
        Full,     // the disk is filled up before the database is used
        ReadOnly, // the disk (or, without root, the folder) is read-only
        Room,     // `room` bytes free beside the database, to fill while it is used
    };
    explicit SmallDisk(Kind kind, qint64 room = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }

    // Takes every free byte of the disk (from any thread, while the program
    // uses it); release() gives them back.
    void fill();
    void release();

private:
    bool mount(qint64 bytes);

    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_ok = false;
    QString m_why;
};
