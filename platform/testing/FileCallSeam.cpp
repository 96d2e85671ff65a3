/*
 * Forwards the observer to platform::hooks; the caller clears it with null.
 */
#include "platform/testing/FileCallSeam.h"

namespace platform::testing {

void SetFileCallObserver(FileCallObserver observer) { hooks::SetFileCallObserver(observer); }

}  // namespace platform::testing
