#pragma once

// The whole application around the player, for the programs that look at the
// player screens and measure them (pictures, benchmarks): the clips and the
// library of PlayerShelf.h, and the object graph with the station's services
// faked. Header-only: only programs that link the screens include it.

#include "PlayerShelf.h"

#include "app/AppEnvironment.h"
#include "media/LookBaker.h"
#include "model/Library.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QUuid>

#include <memory>

namespace ravesk::test {

// The object graph of the application with the station's services faked.
struct AppGraph
{
    FakeVolumeBackend backend;
    FakeVolumeEjector ejector;
    FakeSoundPlayer sounds;
    PickerFake picker;
    std::unique_ptr<AppEnvironment> env;

    AppGraph()
    {
        AppEnvironment::Services services;
        services.volumeBackend = &backend;
        services.ejector = &ejector;
        services.sounds = &sounds;
        services.picker = &picker;
        env = std::make_unique<AppEnvironment>(services);
    }
};

} // namespace ravesk::test
