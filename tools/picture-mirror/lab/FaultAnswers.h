#pragma once
// The hostile answers, most of them never ending. Each writes its whole answer, status line
// included, straight to the socket (no answer of ours can carry a trailer, a body without end or a
// body in a coding of its own) and returns once it is all sent, the client gives up and closes, or
// the mirror shuts down. What they send is what a client
// has to bound for itself:
//   endless   a body with no announced length that never ends
//   trailers  a short chunked body, then trailer lines of 1 KiB without end
//   drip N    a body with no announced length, N bytes a second, never ending
//   burst N   a body with no announced length, N bytes at once, then a byte a second, never ending
//   extensions N   a chunked body of one-byte chunks, each size line with N bytes of extension,
//                  never ending; with 0, the first size line's extension never ends
// and ones that end, for measuring a client's budget to the byte:
//   flood N   the trailers answer with N trailer lines of 1 KiB, and then the end of the message
//   coding LIST    100000 pattern bytes sent with "Transfer-Encoding: LIST" and coded by it
//                  (gzip and chunked; any other coding leaves them as they are), then the end

#include <atomic>
#include <functional>

#include "tools/picture-mirror/lab/Scenario.h"

namespace mirror {

// Waits the given seconds; false when the mirror is shutting down first.
using Pause = std::function<bool(double seconds)>;

// For Action::Endless, Trailers, Drip, Burst, Flood, Extensions and Coding.
void SendFaultAnswer(const Reply& reply, int sock, const std::atomic<bool>& stopping, const Pause& pause);

}  // namespace mirror
