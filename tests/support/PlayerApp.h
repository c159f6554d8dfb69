#pragma once

// The whole application around the player, for the programs that look at the
// player screens and measure them (pictures, benchmarks): the clips and the
// library of PlayerShelf.h, and the object graph with the station's services
// faked and the main window of WholeApp.h. Header-only: only programs that
// link the screens include it.

#include "PlayerShelf.h"
#include "WholeApp.h"
