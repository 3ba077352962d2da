#pragma once
// The updater's HTTP client: one request at a time, each run to its end in a
// local event loop on the calling thread, so the window stays usable (its
// interrupt button sets abortRequested, which cuts the running transfer at its
// next progress report). GET into memory or into a file, HEAD, and the
// resumable download of one file.
#include <QDateTime>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class UpdateHttpClient : public QObject {
    Q_OBJECT
public:
    explicit UpdateHttpClient(QObject *parent = nullptr);
    ~UpdateHttpClient() override;

    // A transfer that receives nothing for this long fails (30 s by default).
    void setReadTimeout(int ms) { m_readTimeout = ms; }
    void setProxy(const QNetworkProxy &proxy);

    // Progress: the expected byte count at the start, the bytes so far after
    // each piece. Set abortRequested to cut the transfer (it then fails).
    std::function<void(qint64 total)> workBegin;
    std::function<void(qint64 received)> work;
    bool abortRequested = false;

    // True while a request runs.
    bool connected() const { return m_reply != nullptr; }
    // Cuts the running request (it fails).
    void disconnect();

    struct Result {
        bool ok = false;        // 2xx and complete
        int status = 0;         // HTTP status, 0 without an answer
        qint64 contentLength = -1;
        QString error;
    };
    Result get(const QUrl &url, QByteArray *body);
    Result head(const QUrl &url, const QByteArray &range = QByteArray());

    // Resumable download of url into path. With resume and an existing file
    // of n > 0 bytes, a HEAD with the range from n-1 tells how much is
    // missing; nothing is fetched when nothing is, else the rest is asked for
    // from byte n-1 on (the last byte is fetched again). The answer must be
    // 206 with a range starting there; a server that ignores the range (200)
    // gets the whole file written from the start, never spliced onto the old
    // part. Without resume, or when the HEAD fails, the file is fetched whole.
    // On success the file's modification time becomes stamp (when valid).
    bool downloadResume(const QUrl &url, const QString &path, const QDateTime &stamp, bool resume,
                        QString *error = nullptr);

    // Count of requests sent, by method (tests read them).
    int getCount = 0;
    int headCount = 0;

private:
    QNetworkRequest request(const QUrl &url) const;
    Result run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &onData);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    int m_readTimeout = 30000;
};

// Sets a file's modification time; false when it does not exist.
bool SetFileDateTime(const QString &path, const QDateTime &when);
// The file's modification time; false when it does not exist.
bool GetFileDateTime(const QString &path, QDateTime *when);
