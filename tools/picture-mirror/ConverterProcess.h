#pragma once
// The mirror's side of a picture's conversion in a process of its own (ConverterProtocol.h): it
// starts picture-converter, the executable beside its own, on an opened file, reads the JPEG it
// writes and reaps it, whatever its end.
//
// The converter gives up by itself at the deadline ("took too long to prepare"); one still running
// a second after it, or when the preparation is cancelled, is killed, and reaped before this
// returns. A converter that ends otherwise than by its answer (a signal, a crash, another exit
// code) fails that picture alone, named as it ended.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace mirror {

// The converter beside the mirror's own executable, as installed and as built (the link the mirror
// was started by resolved).
const std::string& ConverterPath();

// The JPEG the converter made of the file open on pictureFd (which stays open), within the file
// ceiling, or nullptr with why. Any thread; blocks until the converter has ended.
std::shared_ptr<const std::string> ConvertInProcessOfItsOwn(int pictureFd,
                                                            std::chrono::steady_clock::time_point deadline,
                                                            const std::atomic<bool>& cancel,
                                                            std::string* why);

}  // namespace mirror
