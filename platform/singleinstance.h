#pragma once
// One running copy per name: stands in for a named mutex that the process
// creates with ownership and holds until it ends. The lock is a file in the
// user's runtime folder named from the program folder (AppDir) and the given
// name, so that copies started from two program folders never meet; a lock
// left by a copy that died is broken.
#include <QString>
#include <memory>

class QLockFile;

class SingleInstance {
public:
    explicit SingleInstance(const QString &name);
    ~SingleInstance();

    // True when this process now holds the lock; false when another copy does.
    bool tryAcquire();
    // Waits up to timeoutMs for the lock (after asking the holder to close).
    bool acquire(int timeoutMs);
    bool isHeld() const;

    static QString lockPath(const QString &name);

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
};
