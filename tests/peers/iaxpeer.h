#pragma once
// An IAX2 server of our own for the tests and for running the program
// without a provider: a registrar with MD5 challenges (and call tokens when
// asked), and a callee that authenticates calls, accepts, rings, answers,
// rejects or reports busy as told, echoes the caller's voice, takes DTMF and
// hangs up on request. It listens on 127.0.0.1 only, on a thread of its own;
// every method is thread-safe.
//
// It writes every datagram it sends and receives into a capture file (pcap,
// raw IPv4) when given one, so that tshark can judge the bytes.
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class IaxPeer {
public:
    enum class Answer {
        RingThenAnswer, // RINGING, then ANSWER after ringMs
        Answer,         // ANSWER at once
        Ring,           // RINGING only
        Reject,         // REJECT instead of ACCEPT
        Busy,           // ACCEPT, then BUSY
    };
    struct Options {
        bool callTokens = false;     // demand a call token on opening requests
        bool authenticateCalls = true; // AUTHREQ before ACCEPT
        Answer answer = Answer::RingThenAnswer;
        int ringMs = 50;
        int hangupAfterMs = 0;       // the peer hangs up this long after answering (0 = never)
        bool echo = true;            // send the caller's voice back
        int refreshSeconds = 60;     // granted in REGACK
        int firstRetryMs = 1000;     // the peer's own retransmission timer
    };

    struct Record {
        bool incoming = false;
        QString what;       // iax2::Describe of the frame
        bool retransmission = false;
        int source = 0, destination = 0, oseq = 0, iseq = 0;
        quint32 timestamp = 0;
    };

    IaxPeer();
    ~IaxPeer();

    void addUser(const QString &user, const QString &password);
    void setOptions(const Options &options);
    Options options() const;
    // Writes every datagram to this pcap file from now on (empty: stop).
    void setCaptureFile(const QString &path);

    // Listens on 127.0.0.1:port (0 = a free port).
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;

    // Drops the next count received frames described as what (e.g. "IAX NEW").
    void dropIncoming(const QString &what, int count = 1);
    // Drops the next count frames of ours described as what.
    void dropOutgoing(const QString &what, int count = 1);

    // Every full frame in both directions, in order (voice only the full frames).
    QList<Record> log() const;
    // The descriptions of the received full frames, in order.
    QStringList received() const;
    QStringList registeredUsers() const;
    QString lastCalledNumber() const;
    QString dtmf() const;          // the digits received, in order
    int voiceReceived() const;     // voice packets (full and mini)
    int voiceSent() const;
    int activeCalls() const;
    int answeredCalls() const;     // calls that reached ANSWER in either direction

    // Hangs up every call from the peer's side.
    void hangupCalls();
    // PING and LAGRQ into every call.
    void pingCalls();
    // Calls a registered user (NEW to its apparent address); false when it is not registered.
    bool callUser(const QString &user, const QString &number);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
