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
        QByteArray contentRange; // the Content-Range header, empty without one
        bool tooLarge = false;  // the body would have passed the limit
        QString error;
    };
    // No text the update server sends into memory (the version reply, the
    // file list, the notice page) is larger than this, as no gateway reply is.
    static constexpr qint64 MaxReplyBytes = 1 << 20;
    // GET into memory: a body larger than maxBytes (announced or received)
    // ends the request at once as failed, with an empty body.
    Result get(const QUrl &url, QByteArray *body, qint64 maxBytes = MaxReplyBytes);
    Result head(const QUrl &url, const QByteArray &range = QByteArray());

    // Resumable download of url into path. With resume and an existing file
    // of n > 0 bytes, a HEAD with the range from n-1 tells the file's length:
    // a 206 whose Content-Range starts at n-1, or a 200 giving the whole
    // length; any other answer, or a length below n, makes the file fetched
    // whole. Else the rest is asked for from byte n-1 on (the last byte is
    // fetched again), also when the HEAD says nothing is missing: a HEAD alone
    // never makes a part whole. A 206 counts only when its Content-Range
    // starts at the byte asked for, names the file's length, the one the HEAD
    // gave, and runs to its end; any other 206 fails the download and the part
    // is dropped (the next try fetches it whole), never written as the whole
    // file. A 200 is the whole file from byte 0, never spliced onto the old
    // part. The file must end at the length the answer gave. Without resume,
    // or when the HEAD fails, the file is fetched whole. On success the file's
    // modification time becomes stamp (when valid).
    bool downloadResume(const QUrl &url, const QString &path, const QDateTime &stamp, bool resume,
                        QString *error = nullptr);

    // Count of requests sent, by method (tests read them).
    int getCount = 0;
    int headCount = 0;

private:
    QNetworkRequest request(const QUrl &url) const;
    // Runs reply to its end; onData takes each piece. A reply announcing a
    // body larger than maxBytes (when not negative) is cut at its headers.
    Result run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &onData, qint64 maxBytes = -1);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    int m_readTimeout = 30000;
};

// Sets a file's modification time; false when it does not exist.
bool SetFileDateTime(const QString &path, const QDateTime &when);
// The file's modification time; false when it does not exist.
bool GetFileDateTime(const QString &path, QDateTime *when);
