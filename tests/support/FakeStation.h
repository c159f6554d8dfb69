#pragma once

// The station's services faked for tests of the whole application: volumes,
// ejection, sounds and pickers. Header only: the tests that link the
// application's module include it.

#include "app/AppEnvironment.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/Preferences.h"
#include "workflow/Confirmation.h"

#include <QTemporaryDir>

namespace ravesk::test {

// A confirmation that answers no, without showing anything.
struct RefusingConfirmation final : Confirmation
{
    void ask(const Question &, std::function<void(bool)> answer) override { answer(false); }
};

// One that answers yes, without showing anything.
struct AcceptingConfirmation final : Confirmation
{
    void ask(const Question &, std::function<void(bool)> answer) override { answer(true); }
};

struct FakeStation
{
    FakeVolumeBackend backend;
    FakeVolumeEjector ejector;
    FakeSoundPlayer sounds;
    PickerFake picker;

    // The services of an environment over these fakes; the confirmation is
    // the test's own (none: the application's dialog).
    AppEnvironment::Services services(Confirmation *confirmation = nullptr)
    {
        AppEnvironment::Services s;
        s.volumeBackend = &backend;
        s.ejector = &ejector;
        s.sounds = &sounds;
        s.confirmation = confirmation;
        s.picker = &picker;
        return s;
    }
};

// Preferences of a test's own in a temporary folder, the application's shared
// preferences while they live.
struct PrivatePreferences
{
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};

    PrivatePreferences() { Preferences::setShared(&prefs); }
    ~PrivatePreferences() { Preferences::setShared(nullptr); }
    PrivatePreferences(const PrivatePreferences &) = delete;
    PrivatePreferences &operator=(const PrivatePreferences &) = delete;
};

} // namespace ravesk::test
