#include "tools/picture-mirror/JpegCheck.h"

#include <jpeglib.h>
#include <lcms2.h>

#include <csetjmp>
#include <cstdio>  // before jpeglib.h
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/picture-mirror/PictureConverter.h"

namespace mirror {
namespace {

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

struct State {
  jpeg_decompress_struct cinfo;
  Errors errors;
  JOCTET* profile;  // libjpeg's malloc, freed by the caller
  unsigned profileSize;
  bool colour;
};

enum class Decoded { Clean, Warned, Failed };

// The guard point: returns with the decompressor destroyed on every path.
Decoded Judge(State* state, const std::string& bytes) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = jpeg_std_error(&state->errors.pub);
  state->errors.pub.error_exit = OnError;
  state->errors.pub.emit_message = OnMessage;
  state->errors.warned = false;
  state->errors.message[0] = '\0';
  state->profile = nullptr;
  state->profileSize = 0;
  state->colour = false;
  if (setjmp(state->errors.guard) != 0) {
    jpeg_destroy_decompress(cinfo);
    return state->errors.warned ? Decoded::Warned : Decoded::Failed;
  }
  jpeg_create_decompress(cinfo);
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
  return Decoded::Clean;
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

JpegVerdict CheckJpeg(const std::string& bytes, std::string* why) {
  // libjpeg's state with its error manager is a few KiB; kept off the stack of a worker thread.
  auto state = std::make_unique<State>();
  const Decoded decoded = Judge(state.get(), bytes);
  std::unique_ptr<JOCTET, decltype(&std::free)> profile(state->profile, &std::free);
  switch (decoded) {
    case Decoded::Failed:
      *why = state->errors.message[0] ? state->errors.message : "cannot be decoded";
      return JpegVerdict::Undecodable;
    case Decoded::Warned:
      *why = state->errors.message;
      return JpegVerdict::Damaged;
    case Decoded::Clean:
      break;
  }
  if (profile && NeedsSrgbConversion(profile.get(), state->profileSize)) return JpegVerdict::OtherColour;
  return JpegVerdict::Clean;
}

}  // namespace mirror
