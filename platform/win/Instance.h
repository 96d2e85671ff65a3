#pragma once
// One running program per drive C:. Two programs of one account would share the picture files
// on it: each would show the other's downloads and delete them at its exit. The first to start
// holds an exclusive lock on a file at the drive's root for as long as it runs (the lock goes
// with the process, however it ends); a second finds it held.

namespace platform {

enum class DriveClaim {
  claimed,        // this process holds the drive until it ends
  heldElsewhere,  // another running program holds it
  unavailable,    // no lock could be taken (no drive C: of the user's own): nothing to guard
};

DriveClaim ClaimDriveC();

}  // namespace platform
