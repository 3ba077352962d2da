/*
 * A fake hot key backend made by the installed factory; each one made becomes latest() until
 * another is made or it is destroyed.
 */
#include "fakehotkey.h"

namespace {
FakeHotKeyBackend *g_latestFakeHotKey = nullptr;
}

FakeHotKeyBackend::~FakeHotKeyBackend()
{
    // Only the latest one clears the pointer, so latest() never points at a destroyed backend.
    if (g_latestFakeHotKey == this)
        g_latestFakeHotKey = nullptr;
}

bool FakeHotKeyBackend::grab(int modifiers, int virtualKey)
{
    grabs.append({modifiers, virtualKey});
    // Each grab takes one scripted answer; with none left, the grab succeeds.
    held = results.isEmpty() ? true : results.takeFirst();
    return held;
}

void FakeHotKeyBackend::release()
{
    ++releases;
    held = false;
}

void FakeHotKeyBackend::press()
{
    if (held && pressed)
        pressed();
}

void FakeHotKeyBackend::install()
{
    GlobalHotKey::setBackendFactory([] {
        auto backend = std::make_unique<FakeHotKeyBackend>();
        g_latestFakeHotKey = backend.get();
        return std::unique_ptr<GlobalHotKeyBackend>(std::move(backend));
    });
}

void FakeHotKeyBackend::uninstall()
{
    GlobalHotKey::setBackendFactory({});
}

FakeHotKeyBackend *FakeHotKeyBackend::latest()
{
    return g_latestFakeHotKey;
}
