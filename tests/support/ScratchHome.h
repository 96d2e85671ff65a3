#pragma once
// Every test program runs with a home of its own: HOME and the XDG folders a library may write to
// (Qt's settings, a window manager's log, the program's cache and registry) point into a scratch
// folder under the run's temporary root, removed when the tests end, however the program was
// started (bare ctest, or the binary by hand). Tests that need other homes set their own.

namespace lumastra_test {

// Called by the test mains once the command line is read, never when the tests are only listed.
void UseScratchHome();

}  // namespace lumastra_test
