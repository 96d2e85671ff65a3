#pragma once
// The show while it runs: lumastra on the screen, the mirror choosing its pictures, the bus
// steering them. One loop waits on the signals, the mirror's events and the bus at once, and ends
// everything in order: lumastra first (its end of session deletes its picture files), then the
// mirror.

#include <sys/types.h>

#include "tools/lumastra-show/Bus.h"
#include "tools/lumastra-show/MirrorChannel.h"
#include "tools/lumastra-show/ResumeState.h"
#include "tools/lumastra-show/ShowList.h"

namespace show {

// Runs until lumastra ends; the exit status of the launcher. bus may be null (no session bus);
// player: the launcher holds its MPRIS name there and serves the player.
int RunShow(pid_t program, Mirror& mirror, int signals, Bus* bus, bool player, const ShowList& list,
            const ResumeState& state);

}  // namespace show
