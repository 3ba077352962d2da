// The phone library over our IAX2 client. Module state is process-wide;
// the status callback is read on the processing thread and written on the
// caller's, so it is atomic.
#include "voxlane.h"

#include "iax2client.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t UserLimit = 27;
constexpr size_t PasswordLimit = 19;
constexpr size_t ServerLimit = 31;
constexpr size_t DialLimit = 127;
constexpr float LevelStep = 0.1f;
// How long Init waits for the server's answer to the registration.
constexpr int RegistrationWaitMs = 3000;

std::atomic<int> Initialised{0};
std::atomic<int> RegistrationId{0};
std::atomic<VoxlaneStatusCallback> StatusCallback{nullptr};
char User[UserLimit + 1];
char Password[PasswordLimit + 1];
char Server[ServerLimit + 1];
std::once_flag TeardownRegistered;

iax2::Client &Client()
{
    static iax2::Client client;
    return client;
}

void Teardown()
{
    if (Initialised.load())
        Client().shutdown(); // releases the registration first
    RegistrationId = 0;
    Initialised = 0;
}

// Copies text into a buffer of limit + 1 bytes; false (buffer untouched) when it does not fit.
bool CopyBounded(char *buffer, size_t limit, const char *text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    if (length > limit)
        return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

QString Gbk(const char *text)
{
    // Account values and numbers are plain ASCII in practice; anything else
    // passes through as Latin-1 bytes, unchanged on the wire.
    return QString::fromLatin1(text);
}

int OnEvent(const iax2::Event &event)
{
    // A registration the server refused is no registration: Command says so from then on.
    if (event.type == iax2::EventRegistration && event.reply == iax2::RegistrationRejected) {
        int id = event.registration;
        RegistrationId.compare_exchange_strong(id, -1);
    }
    if (event.type == iax2::EventState) {
        if (VoxlaneStatusCallback callback = StatusCallback.load())
            callback(int32_t(event.state));
    }
    return 0;
}

__attribute__((destructor)) void OnUnload()
{
    Teardown();
}

} // namespace

extern "C" {

int32_t Init(const char *user, const char *password, const char *server, int32_t)
{
    std::call_once(TeardownRegistered, [] {
        Client(); // made before the exit handler, so destroyed after it
        std::atexit(Teardown);
    });
    // A second Init ends the first registration instead of leaking it.
    if (Initialised.load())
        Teardown();
    char newUser[UserLimit + 1], newPassword[PasswordLimit + 1], newServer[ServerLimit + 1];
    if (!CopyBounded(newUser, UserLimit, user) || !CopyBounded(newPassword, PasswordLimit, password)
        || !CopyBounded(newServer, ServerLimit, server))
        return 0;
    iax2::Client &client = Client();
    if (client.initialize(1) != 0) {
        Teardown();
        return 0;
    }
    Initialised = 1;
    client.setFormats(int(iax2::FormatGsm), int(iax2::FormatGsm));
    client.setSilenceThreshold(-99.0f);
    client.setEventCallback(OnEvent);
    client.startProcessingThread();
    RegistrationId = -1;
    std::memcpy(User, newUser, sizeof User);
    std::memcpy(Password, newPassword, sizeof Password);
    std::memcpy(Server, newServer, sizeof Server);
    const int id = client.registerAccount(Gbk(User), Gbk(Password), Gbk(Server));
    RegistrationId = id;
    if (id == -1)
        return 0;
    // The server's answer decides: an account it refuses fails here, so the
    // caller can say so instead of dialling. A server that has not answered
    // within the wait keeps the request going; its answer may come late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RegistrationWaitMs);
    int reply = client.registrationReply(id);
    while (reply == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        reply = client.registrationReply(id);
    }
    if (reply == iax2::RegistrationRejected) {
        RegistrationId = -1;
        return 0;
    }
    return 1;
}

int32_t CallPhone(const char *number)
{
    if (!Initialised.load() || !number)
        return 0;
    const QString dial = Gbk(User) + QLatin1Char(':') + Gbk(Password) + QLatin1Char('@') + Gbk(Server)
                         + QLatin1Char('/') + Gbk(number);
    if (size_t(dial.size()) > DialLimit)
        return 0;
    return Client().call(dial) == -1 ? 0 : 1;
}

int32_t Command(const char *text)
{
    if (!Initialised.load() || RegistrationId.load() <= 0)
        return 0;
    iax2::Client &client = Client();
    const char c = text ? text[0] : '\0';
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '*': case '#':
        client.sendDtmf(c);
        break;
    case 'a':
        client.selectCall(0);
        break;
    case 't':
        client.dumpCall();
        break;
    case 'b':
        client.setInputLevel(iax2::StepLevel(client.inputLevel(), -LevelStep));
        break;
    case 'g':
        client.setInputLevel(iax2::StepLevel(client.inputLevel(), LevelStep));
        break;
    case 'n':
        client.setOutputLevel(iax2::StepLevel(client.outputLevel(), -LevelStep));
        break;
    case 'h':
        client.setOutputLevel(iax2::StepLevel(client.outputLevel(), LevelStep));
        break;
    case 'q':
        // Hangs up and stops the thread; the host program keeps running.
        client.dumpCall();
        client.stopProcessingThread(1000);
        break;
    default:
        break;
    }
    return 1;
}

int32_t UnInit(void)
{
    if (Initialised.load()) {
        Client().dumpCall();
        Client().stopProcessingThread(1000);
    }
    return 1;
}

int32_t Close(void)
{
    Teardown();
    return 1;
}

int32_t SetfunStatus(VoxlaneStatusCallback callback)
{
    StatusCallback = callback;
    return 1;
}

} // extern "C"

TVoxlane::TVoxlane() {} // NOLINT: the value is left as it is

TVoxlane &TVoxlane::operator=(const TVoxlane &other)
{
    Value = other.Value;
    return *this;
}
