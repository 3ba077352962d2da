#pragma once
// Watches a folder while a test writes files into it, under umask 022 (the
// usual one, which leaves new files readable by everyone unless their
// creator says otherwise): tells whether a file was made owner-only from its
// creation or narrowed afterwards (a change of its mode, during which others
// could open it). The umask is put back when the watch ends.
#include <QString>
#include <QStringList>

#include <sys/types.h>

class OwnerFileWatch {
public:
    explicit OwnerFileWatch(const QString &folder);
    ~OwnerFileWatch();
    OwnerFileWatch(const OwnerFileWatch &) = delete;
    OwnerFileWatch &operator=(const OwnerFileWatch &) = delete;

    bool ok() const { return m_fd >= 0 && m_watch >= 0; }
    // Names in the folder whose mode or owner changed since the watch began
    // (also the temporary files written beside a file and renamed over it).
    QStringList changed();
    // The file is there and readable and writable by its owner alone (0600;
    // a folder 0700).
    static bool isOwnerOnly(const QString &path);

private:
    int m_fd = -1;
    int m_watch = -1;
    mode_t m_umask = 0;
    QStringList m_changed;
};
