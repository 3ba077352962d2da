/*
 * Records, through inotify, the names of folder entries whose attributes changed, while the umask
 * is held at 022, and checks whether a path's permission bits are exactly owner-only.
 */
#include "ownerfilewatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

OwnerFileWatch::OwnerFileWatch(const QString &folder)
{
    // The previous mask returned here is put back by the destructor.
    m_umask = ::umask(022);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0)
        m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_ATTRIB);
}

OwnerFileWatch::~OwnerFileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
    ::umask(m_umask);
}

QStringList OwnerFileWatch::changed()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so read ends the loop once no events are queued.
        const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0) {
                const QString name = QFile::decodeName(event->name);
                if (!m_changed.contains(name))
                    m_changed << name;
            }
            // Each event is a fixed header followed by len bytes of name, so both are skipped to
            // reach the next.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return m_changed;
}

bool OwnerFileWatch::isOwnerOnly(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           (st.st_mode & 07777) == (S_ISDIR(st.st_mode) ? 0700 : 0600);
}
