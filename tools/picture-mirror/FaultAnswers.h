#pragma once
// The hostile answers: ones that never end. Each writes its whole answer, status line included,
// straight to the socket (no answer of ours has a length or an end to give them) and returns
// once the client gives up and closes, or the mirror shuts down. What they send is what a client
// has to bound for itself:
//   endless   a body with no announced length that never ends
//   trailers  a short chunked body, then trailer lines without end
//   drip N    a body with no announced length, N bytes a second, never ending

#include <atomic>
#include <functional>

#include "tools/picture-mirror/Scenario.h"

namespace mirror {

// Waits the given seconds; false when the mirror is shutting down first.
using Pause = std::function<bool(double seconds)>;

// For Action::Endless, Trailers and Drip.
void SendFaultAnswer(const Reply& reply, int sock, const std::atomic<bool>& stopping, const Pause& pause);

}  // namespace mirror
