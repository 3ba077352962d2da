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

    // Progress: at the start of an answer, the whole length expected (-1
    // when the answer gives none) and the byte it starts at (a resumed file:
    // the part already there); after each piece, the bytes so far, counted
    // from the start of the file. Set abortRequested to cut the transfer (it
    // then fails).
    std::function<void(qint64 total, qint64 from)> workBegin;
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
        QByteArray contentType;  // the Content-Type header, empty without one
        // The Content-Encoding of a 2xx answer that is not the bytes as
        // stored (gzip, deflate, ...): such an answer is cut at its headers
        // and fails, as every request asks for identity.
        QByteArray encoding;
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

    // Resumable download of url into path. A file counts as whole only when
    // an answer confirmed its length: a 200 whose body ran to its
    // Content-Length, or a 206 whose Content-Range names the length and runs
    // to its end. A 200 without a length is confirmed by a ranged GET from
    // its last byte, which must come back as a 206 naming the size received;
    // a server that gives neither a length nor byte ranges gets no file
    // through (the part is dropped).
    //
    // lengthRecord is a file kept beside the part: the whole length the first
    // answer gave, written before the first byte of the body. With resume, an
    // existing part of n > 0 bytes and its record, a HEAD with the range from
    // n-1 tells the file's length (a 206 whose Content-Range starts at n-1, or
    // a 200 giving the whole length); a length other than the recorded one
    // means the server's file is not the one the part was begun from: the
    // download fails and part and record are dropped (the next try fetches the
    // file whole). Else the rest is asked for from byte n-1 on (the last byte
    // is fetched again), also when the HEAD says nothing is missing: a HEAD
    // alone never makes a part whole. A 206 counts only when its
    // Content-Range starts at the byte asked for, names the recorded length
    // and runs to its end; any other 206 fails the download and drops the
    // part, never written as the whole file. A 200 is the whole file from byte
    // 0, never spliced onto the old part. A part without its record (left by
    // an older fault), a part longer than its record, or a HEAD without a
    // usable answer: the file is fetched whole. Only identity bytes are
    // written: an answer in another Content-Encoding fails before its body
    // is written, the part kept as it was. A failure that leaves an empty
    // file leaves no file. On success the file's modification time becomes
    // stamp (when valid). error gets the reason of a failure, in the user's
    // words.
    bool downloadResume(const QUrl &url, const QString &path, const QString &lengthRecord, const QDateTime &stamp,
                        bool resume, QString *error = nullptr);

    // Count of requests sent, by method (tests read them).
    int getCount = 0;
    int headCount = 0;

private:
    // One GET of a file into file (see fetchFile).
    struct FileAnswer {
        Result result;
        qint64 length = -1;       // the whole file's length as the answer gave it, -1 without one
        qint64 rangeTotal = -1;   // the length a 206's Content-Range named (-1 for "*" or none)
        bool wrongRange = false;  // a 206 that is not the part asked for, or a 200 not taken
        bool writeFailed = false;
    };

    QNetworkRequest request(const QUrl &url) const;
    // Runs reply to its end; onData takes each piece. A reply announcing a
    // body larger than maxBytes (when not negative) is cut at its headers.
    // With report, the reply's own progress goes to workBegin and work.
    Result run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &onData, qint64 maxBytes = -1,
               bool report = true);
    // GETs url into file: when whole > 0, the rest from byte `from` on, where
    // only a 206 starting there, naming `whole` as the length and running to
    // its end fits; else the whole file. A 200 is written afresh from byte 0 when
    // takeWhole, else it is cut at once (wrongRange). onLength is told the
    // length a 200 gives before its body is written.
    FileAnswer fetchFile(QFile &file, const QUrl &url, qint64 from, qint64 whole, bool takeWhole,
                         const std::function<void(qint64 length)> &onLength);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    int m_readTimeout = 30000;
};

// What update/ keeps of a file for the next try: the part at path, as far as
// a resume takes it on (its length record there, naming at least the part's
// length), with the whole length in *whole; 0 (and *whole -1) when a next
// try fetches the file from its start.
qint64 KeptPart(const QString &path, const QString &lengthRecord, qint64 *whole);

// What a transfer the user cut ("中断下载", or closing the window) reads as.
inline QString DownloadInterruptedText() { return QStringLiteral("已中断下载"); }

// Sets a file's modification time; false when it does not exist.
bool SetFileDateTime(const QString &path, const QDateTime &when);
// The file's modification time; false when it does not exist.
bool GetFileDateTime(const QString &path, QDateTime *when);
