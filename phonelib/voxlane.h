#pragma once
// The phone library's exports: plain functions under undecorated names for
// the phone window. One account and one call at a time per process.
//
//   Init(user, password, server, unused)  1 when the registration request went out and the
//                                         server did not refuse it (waits up to 3 s for its
//                                         answer), else 0
//   CallPhone(number)                     1 when the call was placed, else 0
//   Command(text)                         DTMF 0-9 * #, "a" answer, "t" hang up, "b"/"g"
//                                         microphone level down/up, "n"/"h" speaker level
//                                         down/up, "q" hang up and stop; 0 until registered
//   UnInit()                              hangs up and stops the processing thread; 1
//   Close()                               unregisters and shuts the client down
//   SetfunStatus(callback)                call states arrive there, on the processing thread
//
// Strings are NUL-terminated GBK. The account values must fit their limits
// (user 27, password 19, server 31 bytes; the whole dial string 127):
// longer values are refused, never cut.
#include <cstdint>

#define VOXLANE_EXPORT __attribute__((visibility("default")))

extern "C" {
typedef void (*VoxlaneStatusCallback)(int32_t state);

VOXLANE_EXPORT int32_t Init(const char *user, const char *password, const char *server, int32_t unused);
VOXLANE_EXPORT int32_t UnInit(void);
VOXLANE_EXPORT int32_t CallPhone(const char *number);
VOXLANE_EXPORT int32_t Command(const char *text);
VOXLANE_EXPORT int32_t Close(void);
VOXLANE_EXPORT int32_t SetfunStatus(VoxlaneStatusCallback callback);
}

// Exported with the functions; holds one value and nothing uses it.
class VOXLANE_EXPORT TVoxlane {
public:
    TVoxlane();
    TVoxlane &operator=(const TVoxlane &other);
    int32_t Value;
};
