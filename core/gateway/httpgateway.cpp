#include "gateway/httpgateway.h"

#include "gateway/gateway.h"
#include "gateway/gatewaywait.h"
#include "gbk.h"

#include <QCoreApplication>
#include <QAuthenticator>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <cstring>
#include <memory>

namespace HttpGateway {

namespace {

// Sizes of the answer buffers the callers hand over: a text longer than its
// buffer (less the closing NUL) is cut at a character boundary.
constexpr int RetBufferSize = 200;
constexpr int TextBufferSize = 2048;

struct State {
    bool initialised = false;
    bool busy = false;          // a call is waiting for its answer
    QString pendingUser;        // from InitPass, for the next Init
    QString pendingPassword;
    QString proxyHost;          // in use; empty = direct
    QString proxyPort;
    QString proxyUser;
    QString proxyPassword;
    QPointer<QNetworkAccessManager> manager;
};

// A request's body that goes to the gateway once only. When the gateway
// closes the connection after it took a request and before it answered,
// Qt's network access sends the request again on a new connection (for a
// POST too): the gateway would carry a send out twice. A body that cannot be
// read again makes Qt give up with an error instead, and the call counts as
// unanswered, which the send then judges. Only a proxy that asks for its
// credentials (the request then reached no gateway) gets it again, once
// each time it asks (allowAgain).
class OnceOnlyBody : public QIODevice {
public:
    explicit OnceOnlyBody(const QByteArray &data, QObject *parent) : QIODevice(parent), m_data(data)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    void allowAgain() { ++m_again; }
    bool isSequential() const override { return true; }
    // Back to the start: always while nothing of it went out since the
    // last time (Qt may ask twice for one round of the proxy's question).
    bool reset() override
    {
        if (m_read > 0 && m_again <= 0)
            return false;
        if (m_read > 0)
            --m_again;
        m_read = 0;
        return true;
    }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *into, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - m_read);
        if (n <= 0)
            return m_read >= m_data.size() ? -1 : 0;
        std::memcpy(into, m_data.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    qint64 m_read = 0;
    int m_again = 0;
};

State &state()
{
    static State s;
    return s;
}

enum class Answer {
    Reply,      // the gateway's reply text arrived
    NoReply,    // the request went out: time-out, broken connection, error status, empty answer
    NotReached, // no connection to the gateway or its proxy
    NotSent,    // not initialised, busy, or a field that cannot be sent
    Cut,        // the body reached MaxReplyBytes: the reply holds what was read
};

QNetworkAccessManager *manager()
{
    State &s = state();
    if (!s.manager) {
        // Owned by the application so that it goes before the event dispatcher.
        s.manager = new QNetworkAccessManager(QCoreApplication::instance());
        s.manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    if (s.proxyHost.isEmpty()) {
        s.manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else {
        // Its credentials go when it asks for them (post).
        s.manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, s.proxyHost, s.proxyPort.toUShort()));
    }
    return s.manager;
}

// Errors of a request that cannot have reached the gateway.
bool neverReached(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

// Posts the login and the command in one request and waits for the answer.
Answer post(const QString &serial, const QString &password, const QString &word, const QStringList &fields,
            QString *reply)
{
    reply->clear();
    State &s = state();
    if (!s.initialised || s.busy)
        return Answer::NotSent;
    bool refused = false;
    const QString login = BuildGatewayCommand(QStringLiteral("LOGIN"), {serial, password}, &refused);
    if (refused)
        return Answer::NotSent;
    const QString command = BuildGatewayCommand(word, fields, &refused);
    if (refused)
        return Answer::NotSent;

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(ServerHost);
    url.setPort(ServerPort.toInt());
    url.setPath(QStringLiteral("/gateway"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=GBK"));
    // One request per connection, as the calls are one exchange each; a kept
    // connection that the gateway closed must not make Qt send a command twice.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // Sent once, never again by Qt (OnceOnlyBody).
    const QByteArray data = ToGbk(login + command);
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    s.busy = true;
    auto *sent = new OnceOnlyBody(data, nullptr);
    QNetworkAccessManager *network = manager();
    // Every request meets the proxy's question for credentials afresh (none
    // kept from an earlier one), so that the body may go again for it.
    network->clearAccessCache();
    std::unique_ptr<QNetworkReply> answer(network->post(request, sent));
    sent->setParent(answer.get());
    QObject::connect(network, &QNetworkAccessManager::proxyAuthenticationRequired, answer.get(),
                     [sent, &s](const QNetworkProxy &, QAuthenticator *authenticator) {
                         if (s.proxyUser.isEmpty())
                             return;
                         authenticator->setUser(s.proxyUser);
                         authenticator->setPassword(s.proxyPassword);
                         sent->allowAgain();
                     });
    // The body is taken as it arrives and bounded as in socket mode: it ends
    // at its first "<EOF>" (whatever follows is dropped), and a body without
    // one within MaxReplyBytes ends the call at once, cut there.
    QByteArray body;
    bool ended = false;
    bool tooLarge = false;
    bool finished = false;
    const auto take = [&] {
        const QByteArray chunk = answer->readAll();
        if (ended || tooLarge)
            return;
        body += chunk;
        // A mark may straddle two pieces.
        const qsizetype end = body.indexOf("<EOF>", qMax<qsizetype>(0, body.size() - chunk.size() - 4));
        if (end >= 0 && end < MaxReplyBytes) {
            ended = true;
            body.truncate(end + 5);
        } else if (body.size() >= MaxReplyBytes) {
            tooLarge = true;
        }
    };
    QObject::connect(answer.get(), &QNetworkReply::readyRead, answer.get(), take);
    QObject::connect(answer.get(), &QNetworkReply::finished, answer.get(), [&finished] { finished = true; });
    // The answer comes from the manager's own thread; the windows answer meanwhile.
    WaitForGateway([&] { return finished || tooLarge || answer->isFinished(); },
                   QDeadlineTimer(qint64(qMax(0, ReplyTimeout)) * 1000));
    s.busy = false;

    if (tooLarge || !answer->isFinished()) {
        answer->disconnect();
        answer->abort();
        answer.reset();
        // The aborted exchange's connection is not waited for: the next call
        // starts on a new manager with connections of its own.
        if (QNetworkAccessManager *old = s.manager.data()) {
            s.manager = nullptr;
            old->deleteLater();
        }
        if (!tooLarge)
            return Answer::NoReply;
    } else if (answer->error() != QNetworkReply::NoError ||
               answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return neverReached(answer->error()) ? Answer::NotReached : Answer::NoReply;
    } else {
        take();
    }
    if (tooLarge)
        body.truncate(MaxReplyBytes);
    *reply = FromGbk(body);
    if (tooLarge)
        return Answer::Cut;
    return reply->isEmpty() ? Answer::NoReply : Answer::Reply;
}

// The command's success reply "#" + word + "#SUC#...".
bool succeeded(const QString &word, const QString &reply)
{
    return reply.startsWith(QLatin1Char('#') + word + QStringLiteral("#SUC#"));
}

// What became of a command.
GatewayOutcome outcomeOf(Answer answer, const QString &word, const QString &reply)
{
    switch (answer) {
    case Answer::NotSent:
    case Answer::NotReached:
        return GatewayOutcome::NotReached;
    case Answer::NoReply:
    case Answer::Cut:
        return GatewayOutcome::Unknown;
    case Answer::Reply:
        break;
    }
    if (reply == QLatin1String("#LOGIN#ERR#<EOF>"))
        return GatewayOutcome::LoginRefused;
    return ReplyOutcome(word, reply, true);
}

// A simple command: true on its success reply.
bool simple(const QString &serial, const QString &password, const QString &word, const QStringList &fields,
            GatewayOutcome *outcome = nullptr)
{
    QString reply;
    const Answer answer = post(serial, password, word, fields, &reply);
    const bool ok = answer == Answer::Reply && succeeded(word, reply);
    if (outcome)
        *outcome = ok ? GatewayOutcome::Accepted : outcomeOf(answer, word, reply);
    return ok;
}

// Cuts text to what fits a caller's buffer of `size` bytes with its NUL.
QString fitBuffer(const QString &text, int size)
{
    const QByteArray bytes = ToGbk(text);
    if (bytes.size() < size)
        return text;
    int length = 0;
    while (true) {
        const int width = IsGbkLeadByte(static_cast<unsigned char>(bytes[length])) ? 2 : 1;
        if (length + width > size - 1)
            break;
        length += width;
    }
    return FromGbk(bytes.left(length));
}

// The reply's data behind "#WORD#SUC#" up to the first "<" (GBK positions,
// as the socket mode cuts them); empty without a "<".
QString dataUpToMark(const QString &word, const QString &reply)
{
    const int start = ToGbk(QLatin1Char('#') + word + QStringLiteral("#SUC#")).size() + 1;
    const int mark = ReplyPos(QStringLiteral("<"), reply);
    if (mark < start)
        return QString();
    return ReplyMid(reply, start, mark - start);
}

// The time field of a timed send: ScheduleArgs without its leading "#args#".
QString scheduleField(const QString &schedule)
{
    const QString lead = QStringLiteral("#args#");
    return schedule.startsWith(lead, Qt::CaseInsensitive) ? schedule.mid(lead.size()) : schedule;
}

bool sendWithStatus(const QString &serial, const QString &password, const QString &word, const QStringList &fields,
                    int *status)
{
    QString reply;
    const Answer answer = post(serial, password, word, fields, &reply);
    // A cut reply is no answer: what the gateway did is not known.
    if (status)
        *status = answer == Answer::NoReply || answer == Answer::NotReached || answer == Answer::Cut ? 1 : 0;
    return answer == Answer::Reply && succeeded(word, reply);
}

} // namespace

void InitPass(const QString &proxyUser, const QString &proxyPassword)
{
    State &s = state();
    s.pendingUser = proxyUser;
    s.pendingPassword = proxyPassword;
}

void Init(const QString &mode, const QString &proxyHost, const QString &httpPort)
{
    State &s = state();
    s.proxyHost = proxyHost.trimmed();
    s.proxyPort = s.proxyHost.isEmpty() ? QString() : httpPort.trimmed();
    s.proxyUser = s.proxyHost.isEmpty() ? QString() : s.pendingUser;
    s.proxyPassword = s.proxyHost.isEmpty() ? QString() : s.pendingPassword;
    s.pendingUser.clear();
    s.pendingPassword.clear();
    s.initialised = mode == QLatin1String("1");
}

void UnInit()
{
    State &s = state();
    s.initialised = false;
    s.proxyHost.clear();
    s.proxyPort.clear();
    s.proxyUser.clear();
    s.proxyPassword.clear();
    s.pendingUser.clear();
    s.pendingPassword.clear();
    // Drops kept connections and cached proxy credentials with the manager;
    // not while a call waits on it.
    if (s.manager && !s.busy)
        delete s.manager;
}

bool IsInitialised()
{
    return state().initialised;
}

// GETBAL: serial. "#GETBAL#SUC#" + balance + "<EOF>"; a balance that is not a
// number counts as a failure.
bool GetBalance(const QString &serial, const QString &password, int *balance, GatewayOutcome *outcome)
{
    QString reply;
    const QString word = QStringLiteral("GETBAL");
    const Answer answer = post(serial, password, word, {serial}, &reply);
    bool ok = false;
    const int value = answer == Answer::Reply && succeeded(word, reply)
                          ? dataUpToMark(word, reply).trimmed().toInt(&ok)
                          : 0;
    if (ok && balance)
        *balance = value;
    // A success reply without a number is not understood.
    if (outcome)
        *outcome = ok ? GatewayOutcome::Accepted
                      : answer == Answer::Reply && succeeded(word, reply) ? GatewayOutcome::Unknown
                                                                          : outcomeOf(answer, word, reply);
    return ok;
}

// GETRET: serial. The reply "#GETRET#SUC" + separator + "True" + separator +
// identification + "<EOF>" gives the text from its character 13 without
// "<EOF>". Any other answer of the gateway (an error reply) is true with an
// empty text, as the socket mode then simply finds no "True"; false only
// without an answer or with a refused login.
bool GetRet(const QString &serial, const QString &password, QString *text)
{
    QString reply;
    if (text)
        text->clear();
    if (post(serial, password, QStringLiteral("GETRET"), {serial}, &reply) != Answer::Reply ||
        reply.startsWith(QStringLiteral("#LOGIN#ERR#")))
        return false;
    if (text && reply.startsWith(QStringLiteral("#GETRET#SUC")))
        *text = fitBuffer(ReplyMid(reply, 13).remove(QStringLiteral("<EOF>")), RetBufferSize);
    return true;
}

// SENDSMS: serial, numbers, text. Batch number and marker are not part of the
// command.
bool SendSMS2(const QString &serial, const QString &password, const QString &numbers, const QString &text,
              const QString &, const QString &, int *status)
{
    return sendWithStatus(serial, password, QStringLiteral("SENDSMS"), {serial, numbers, text}, status);
}

// SENDSCHESMS: serial, numbers, text, time (ScheduleArgs without "#args#").
bool SendScheSMS2(const QString &serial, const QString &password, const QString &numbers, const QString &text,
                  const QString &schedule, const QString &, const QString &, int *status)
{
    return sendWithStatus(serial, password, QStringLiteral("SENDSCHESMS"),
                          {serial, numbers, text, scheduleField(schedule)}, status);
}

// SENDTASK: serial, numbers, text, cycle, count, day, time, start, end,
// message count. Without exactly six schedule fields nothing is sent.
bool SendTask(const QString &serial, const QString &password, const QString &numbers, const QString &text,
              const QStringList &schedule, const QString &messageCount, const QString &)
{
    if (schedule.size() != 6)
        return false;
    return simple(serial, password, QStringLiteral("SENDTASK"),
                  QStringList{serial, numbers, text} + schedule + QStringList{messageCount});
}

// SENDGXSMS: serial, row count, items, time (ScheduleArgs without "#args#",
// empty for a send now).
bool SendGXSMS(const QString &serial, const QString &password, int rowCount, const QString &items,
               const QString &schedule)
{
    return simple(serial, password, QStringLiteral("SENDGXSMS"),
                  {serial, QString::number(rowCount), items, scheduleField(schedule)});
}

// RECSMS: serial. The success reply itself, which the receive run parses as
// in the socket mode; false on "#RECSMS#ERR#" (nothing waiting) and without an
// answer.
bool ReceiveSMS_(const QString &serial, const QString &password, QString *text, bool *cut)
{
    QString reply;
    if (text)
        text->clear();
    if (cut)
        *cut = false;
    const Answer answer = post(serial, password, QStringLiteral("RECSMS"), {serial}, &reply);
    if (answer == Answer::Cut && cut) {
        *cut = true;
        if (text)
            *text = reply;
        return false;
    }
    if (answer != Answer::Reply || !succeeded(QStringLiteral("RECSMS"), reply))
        return false;
    const QString fitted = fitBuffer(reply, TextBufferSize);
    if (text)
        *text = fitted;
    if (cut)
        *cut = fitted.size() < reply.size();
    return true;
}

// GETCODE: serial, version. The code runs from character 14 of
// "#GETCODE#SUC#" + code + "<..." up to the first "<"; without "<" false.
bool GetCode(const QString &serial, const QString &password, QString *text, const QString &versionNumber)
{
    QString reply;
    if (text)
        text->clear();
    if (post(serial, password, QStringLiteral("GETCODE"), {serial, versionNumber}, &reply) != Answer::Reply ||
        !succeeded(QStringLiteral("GETCODE"), reply) || !reply.contains(QLatin1Char('<')))
        return false;
    if (text)
        *text = fitBuffer(dataUpToMark(QStringLiteral("GETCODE"), reply), TextBufferSize);
    return true;
}

// GETGD: serial. The coefficient of "#GETGD#SUC#" + coefficient + "<..."
// (character 12 up to the first "<") comes back between "<DISCOUNT>" and
// "</DISCOUNT>"; without "<" false and an empty text.
bool GetParas(const QString &serial, const QString &password, QString *text)
{
    QString reply;
    if (text)
        text->clear();
    if (post(serial, password, QStringLiteral("GETGD"), {serial}, &reply) != Answer::Reply ||
        !succeeded(QStringLiteral("GETGD"), reply) || !reply.contains(QLatin1Char('<')))
        return false;
    if (text)
        *text = fitBuffer(QStringLiteral("<DISCOUNT>") + dataUpToMark(QStringLiteral("GETGD"), reply) +
                              QStringLiteral("</DISCOUNT>"),
                          TextBufferSize);
    return true;
}

// SETGD: serial, channel. Accepted: true and "1", so that the caller reads
// the coefficient again and reports the change, as after the socket mode's
// success reply; anything else: false and "-1" (refused).
bool SetParas(const QString &serial, const QString &password, const QString &, const QString &channel,
              QString *text)
{
    const bool ok = simple(serial, password, QStringLiteral("SETGD"), {serial, channel});
    if (text)
        *text = ok ? QStringLiteral("1") : QStringLiteral("-1");
    return ok;
}

// CHARGE: serial, card number, card password.
bool ChargUp(const QString &serial, const QString &password, const QString &cardNumber,
             const QString &cardPassword, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("CHARGE"), {serial, cardNumber, cardPassword}, outcome);
}

// UDPPWD: serial, current password, new password (the login uses the current one).
bool UDPPwd(const QString &serial, const QString &password, const QString &newPassword, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("UDPPWD"), {serial, password, newPassword}, outcome);
}

// REGTRANS: serial, forwarding numbers joined with ",".
bool RegTrans(const QString &serial, const QString &password, const QString &numbers, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("REGTRANS"), {serial, numbers}, outcome);
}

// CANCELTRANS: serial.
bool CancleTrans(const QString &serial, const QString &password, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("CANCELTRANS"), {serial}, outcome);
}

// REGREPLY: serial, reply text.
bool RegReply(const QString &serial, const QString &password, const QString &replyText, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("REGREPLY"), {serial, replyText}, outcome);
}

// CANCELREPLY: serial.
bool CancleReply(const QString &serial, const QString &password, GatewayOutcome *outcome)
{
    return simple(serial, password, QStringLiteral("CANCELREPLY"), {serial}, outcome);
}

QString ProxyHostInUse()
{
    return state().proxyHost;
}

QString ProxyPortInUse()
{
    return state().proxyPort;
}

QString ProxyUserInUse()
{
    return state().proxyUser;
}

} // namespace HttpGateway
