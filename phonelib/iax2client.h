#pragma once
// Our IAX2 client: one registration at a time (with its MD5 challenge,
// refresh and release), one call line (placing, answering, DTMF, hang-up),
// ACK and retransmission, PING/LAGRQ in both directions, GSM 6.10 voice
// through libgsm between the sound devices and the wire.
//
// All protocol work runs on the client's processing thread; the calls below
// may come from any thread and hand their work to it. Events (call states,
// registration outcomes) are delivered on the processing thread.
#include "iax2frame.h"

#include <QString>

#include <functional>
#include <memory>

namespace iax2 {

// Call-state bits as the phone library reports them.
enum CallState : int {
    StateFree = 0,
    StateActive = 2,
    StateOutgoing = 4,
    StateRinging = 8,
    StateComplete = 16,
    StateSelected = 32,
    StateBusy = 64,
    StateTransfer = 128,
};

enum EventType : int { EventText = 1, EventLevels = 2, EventState = 3, EventNetStats = 4, EventRegistration = 5 };
enum RegistrationReply : int { RegistrationAccepted = 1, RegistrationRejected = 2, RegistrationTimeout = 3 };

struct Event {
    int type = 0;
    int callNo = 0;
    int state = 0;        // EventState: the call-state bits
    int registration = 0; // EventRegistration: the id
    int reply = 0;        // EventRegistration: a RegistrationReply
};

// A level after one step of the library's level commands, kept within 0..1.
float StepLevel(float level, float step);

// The parts of a dial string "user:password@host[:port]/number".
struct DialString {
    QString user, password, host, number;
};
bool ParseDialString(const QString &text, DialString *out);

class Client {
public:
    Client();
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Opens the socket; 0 on success. A client already initialised is shut down first.
    int initialize(int lines);
    // Unregisters (waiting up to two seconds for the server), ends the call and
    // the thread, closes the socket.
    void shutdown();
    bool initialized() const;

    void setFormats(int preferred, int allowed);
    void setSilenceThreshold(float threshold);
    void setEventCallback(std::function<void(const Event &)> callback);

    int startProcessingThread();
    // Stops the thread once the frames in flight are acknowledged (at most waitMs).
    int stopProcessingThread(int waitMs = 1000);

    // Returns the registration id (1 and up) or -1 for an address that does not resolve.
    int registerAccount(const QString &user, const QString &password, const QString &host);
    int unregisterAccount(int id);
    // Accepted, rejected, timed out or still pending (0) for id.
    int registrationReply(int id) const;

    // 0 (the call line) or -1 (bad dial string, not initialised, a call up).
    int call(const QString &dialString);
    void sendDtmf(char digit);
    // Answers a ringing incoming call on line callNo (0).
    int selectCall(int callNo);
    // Hangs up the call of the line; reports state 0.
    void dumpCall();
    int callState() const;

    float inputLevel() const;
    float outputLevel() const;
    int setInputLevel(float level);
    int setOutputLevel(float level);

    // Tests: first retransmission after ms (1000 by default) and the period
    // of PING and LAGRQ during a call (20 s by default).
    void setTimings(int firstRetryMs, int pingPeriodMs);
    // Counters for tests and the bench.
    struct Statistics {
        int voiceSent = 0, voiceReceived = 0, retransmissions = 0, pongs = 0, lagReplies = 0;
        int dtmfReceived = 0;
    };
    Statistics statistics() const;
    quint16 localPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace iax2
