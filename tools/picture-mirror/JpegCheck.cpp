#include "tools/picture-mirror/JpegCheck.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>  // needs <cstddef> and <cstdio> first
#include <jerror.h>
// clang-format on

#include "tools/picture-mirror/PictureConverter.h"

namespace mirror {
namespace {

using Clock = std::chrono::steady_clock;

// libjpeg leaves by longjmp to the one guard point in Judge; nothing with a destructor lives
// across it, and the messages are kept as plain text until the guard has been left.
struct Errors {
  jpeg_error_mgr pub;
  std::jmp_buf guard;
  bool warned;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<Errors*>(cinfo->err);
  cinfo->err->format_message(cinfo, errors->message);
  std::longjmp(errors->guard, 1);
}

// As the program's decoder: the first warning settles it (trace messages are no warnings).
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<Errors*>(cinfo->err);
  errors->warned = true;
  cinfo->err->format_message(cinfo, errors->message);
  std::longjmp(errors->guard, 1);
}

// Called by libjpeg as it reads the stream: where a check over its time, or no longer wanted, is
// given up, and where a stream of more scans than the program reads is told.
struct Progress {
  jpeg_progress_mgr pub;
  Clock::time_point deadline;
  const std::atomic<bool>* cancel;
  bool gaveUp;
  bool tooManyScans;
};

void OnProgress(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
  progress->tooManyScans = cinfo->input_scan_number > kMaxJpegScans;
  progress->gaveUp = (progress->cancel && progress->cancel->load(std::memory_order_relaxed)) ||
                     (progress->deadline != Clock::time_point::max() && Clock::now() > progress->deadline);
  if (progress->tooManyScans || progress->gaveUp)
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->guard, 1);
}

struct State {
  jpeg_decompress_struct cinfo;
  Errors errors;
  Progress progress;
  JOCTET* profile;  // libjpeg's malloc, freed by the caller
  unsigned profileSize;
  bool colour;
};

// The guard point: returns with the decompressor destroyed on every path.
// True when the whole stream decoded without a warning.
bool Judge(State* state, const std::string& bytes) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = jpeg_std_error(&state->errors.pub);
  state->errors.pub.error_exit = OnError;
  state->errors.pub.emit_message = OnMessage;
  state->errors.warned = false;
  state->errors.message[0] = '\0';
  state->profile = nullptr;
  state->profileSize = 0;
  state->colour = false;
  state->progress.pub.progress_monitor = OnProgress;
  state->progress.gaveUp = state->progress.tooManyScans = false;
  if (setjmp(state->errors.guard) != 0) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->progress = &state->progress.pub;
  // The program's ceiling binds this decode too (a progressive picture keeps every coefficient).
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // where an ICC profile travels
  jpeg_read_header(cinfo, TRUE);
  state->colour = cinfo->num_components == 3 && cinfo->out_color_space == JCS_RGB;
  if (state->colour) jpeg_read_icc_profile(cinfo, &state->profile, &state->profileSize);
  // An eighth of the size: every coefficient is still entropy-decoded (where the warnings come
  // from), but each block's inverse transform is its DC term alone and the pixels are few.
  cinfo->scale_num = 1;
  cinfo->scale_denom = 8;
  cinfo->dct_method = JDCT_IFAST;
  cinfo->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(cinfo);
  JSAMPARRAY row = cinfo->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                            cinfo->output_width * cinfo->output_components, 1);
  while (cinfo->output_scanline < cinfo->output_height) jpeg_read_scanlines(cinfo, row, 1);
  jpeg_finish_decompress(cinfo);  // reads on to the end marker: stray bytes before it warn here
  jpeg_destroy_decompress(cinfo);
  return true;
}

struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

}  // namespace

bool NeedsSrgbConversion(const unsigned char* data, unsigned size) {
  Profile in(cmsOpenProfileFromMem(data, size));
  if (!in || cmsGetColorSpace(in.get()) != cmsSigRgbData) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  // Relative colorimetric: the question is what the numbers mean, not how a gamut is squeezed.
  cmsHTRANSFORM transform = cmsCreateTransform(in.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (!transform) return false;
  // A grid of 9 levels a channel over the whole cube, corners and primaries included.
  constexpr int kSteps = 9;
  unsigned char grid[kSteps * kSteps * kSteps * 3];
  unsigned char out[sizeof grid];
  std::size_t i = 0;
  for (int r = 0; r < kSteps; ++r)
    for (int g = 0; g < kSteps; ++g)
      for (int b = 0; b < kSteps; ++b)
        for (int level : {r, g, b}) grid[i++] = static_cast<unsigned char>(std::min(255, level * 32));
  cmsDoTransform(transform, grid, out, kSteps * kSteps * kSteps);
  cmsDeleteTransform(transform);
  for (std::size_t k = 0; k < sizeof grid; ++k)
    if (std::abs(int(grid[k]) - int(out[k])) > 2) return true;
  return false;
}

JpegVerdict CheckJpeg(const std::string& bytes, std::string* why, Clock::time_point deadline,
                      const std::atomic<bool>* cancel) {
  // libjpeg's state with its error manager is a few KiB; kept off the stack of a worker thread.
  auto state = std::make_unique<State>();
  state->progress.deadline = deadline;
  state->progress.cancel = cancel;
  const bool clean = Judge(state.get(), bytes);
  std::unique_ptr<JOCTET, decltype(&std::free)> profile(state->profile, &std::free);
  if (state->progress.gaveUp) {
    *why = "given up: over its time";
    return JpegVerdict::Refused;
  }
  // The program refuses a stream of more scans than it reads, one whose coefficients would take
  // more than its ceiling, and one that warns; decoded another way (libvips, in strips), each is a
  // picture like any other.
  if (state->progress.tooManyScans) {
    *why = "more than " + std::to_string(kMaxJpegScans) + " scans";
    return JpegVerdict::Damaged;
  }
  if (!clean && (state->errors.warned || state->errors.pub.msg_code == JERR_NO_BACKING_STORE)) {
    *why = state->errors.message;
    return JpegVerdict::Damaged;
  }
  if (!clean) {
    *why =
        std::string("cannot be decoded (") + (state->errors.message[0] ? state->errors.message : "?") + ")";
    return JpegVerdict::Refused;
  }
  if (profile && NeedsSrgbConversion(profile.get(), state->profileSize)) return JpegVerdict::OtherColour;
  return JpegVerdict::Clean;
}

}  // namespace mirror
