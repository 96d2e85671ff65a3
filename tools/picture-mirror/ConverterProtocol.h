#pragma once
// What the picture mirror and its converter (picture-converter, ConverterMain.cpp) agree on. A
// person's files are hostile input, and their decoders (libvips and the dozens of libraries under
// it) the largest part of the mirror: each picture is converted in a short-lived process of its
// own, so that a decoder that crashes or hangs takes only that picture with it, and the mirror
// between pictures holds none of those libraries.
//
// The mirror opens the file (OpenPicture, with all its checks) and starts one converter for it
// (ConverterProcess.h) with
//   standard input   the opened file, which the converter reads within the file ceiling;
//   standard output  a pipe: the JPEG, whole, when the converter ends with kConverted;
//   kReasonDescriptor a pipe: one line, why the picture was refused, with kRefused;
//   kSlotsDescriptor the MemorySlots that all its converters share (below);
// and its arguments: its slot, the milliseconds left before its deadline and the mirror's pid.
// Any other end (a signal, another exit code) is the converter's failure on that file.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mirror {

// What one preparation may hold: the file's bytes, the decoders' whole buffers, the pixels held
// to be turned and the JPEG written. With a converter's own 30 MiB (libvips and its libraries) and
// the mirror's 10 to 40 it keeps them under 768 MiB together for any picture the program can show
// whole, and under 1 GiB for any file. All the preparations running at once share it
// (MemoryShare, PictureBudget.h), in one process or in many.
inline constexpr std::uint64_t kPreparationBytes = std::uint64_t{512} << 20;

inline constexpr char kConverterName[] = "picture-converter";
inline constexpr int kSlotsDescriptor = 3;
inline constexpr int kReasonDescriptor = 4;
// The reason of a refusal, as long as the mirror reads it.
inline constexpr std::size_t kMaxReasonBytes = 512;

enum ConverterExit { kConverted = 0, kRefused = 1 };

// One slot a converter running: the bytes of kPreparationBytes it holds now. The mirror gives each
// converter a free slot and clears it once the converter has ended, whatever its end; a converter
// changes only its own, under a record lock on the whole (fcntl: the kernel lets it go with the
// process that held it).
inline constexpr int kMemorySlots = 16;
struct MemorySlots {
  std::atomic<std::uint64_t> held[kMemorySlots];
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");

}  // namespace mirror
