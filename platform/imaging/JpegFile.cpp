#include "platform/imaging/JpegFile.h"

#include <jerror.h>
#include <jpeglib.h>  // needs <cstdio> first

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/afx/File.h"

namespace platform {
namespace {

// libjpeg is C: its failures leave by longjmp to the one guard point in Decode. Everything that
// lives across that jump is plain data in the structs below; nothing with a destructor is alive
// between setjmp and a longjmp, and no C++ exception ever crosses libjpeg's frames.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf guard;
  bool noMemory;
};

constexpr std::size_t kReadChunk = 64 * 1024;

struct FileSource {
  jpeg_source_mgr pub;
  CFile* file;
  JOCTET buffer[kReadChunk];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  const int code = err->pub.msg_code;
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) err->noMemory = true;
  std::longjmp(err->guard, 1);
}

// A warning means the decoder had to guess (data cut short, corrupt data, bad markers): the
// picture it would deliver is not the file's, so the load fails. Trace messages are ignored.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->guard, 1);
  }
}

void OutputMessage(j_common_ptr) {}  // never print: the program reports nothing

// CFile::Read throws; the throw must end here, before it could reach libjpeg's C frames.
long ReadSome(CFile& file, void* buffer, UINT count) noexcept {
  try {
    return static_cast<long>(file.Read(buffer, count));
  } catch (...) {
    return -1;
  }
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  const long got = ReadSome(*src->file, src->buffer, kReadChunk);
  if (got < 0) ERREXIT(cinfo, JERR_FILE_READ);
  if (got == 0) {
    // As libjpeg's own file source does: warn, then hand over an end marker. The warning fails
    // the load, so the fake marker is never decoded into a picture.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FileSource src;
  CDib* out;
  JpegResult result;
};

// The guard point. Returns with state->result set; the decompressor is destroyed on every path.
void Decode(DecodeState* state) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = jpeg_std_error(&state->err.pub);
  state->err.pub.error_exit = ErrorExit;
  state->err.pub.emit_message = EmitMessage;
  state->err.pub.output_message = OutputMessage;
  state->err.noMemory = false;
  state->result = JpegResult::failed;

  if (setjmp(state->err.guard) != 0) {
    state->result = state->err.noMemory ? JpegResult::noMemory : JpegResult::failed;
    state->out->Free();
    jpeg_destroy_decompress(cinfo);
    return;
  }

  jpeg_create_decompress(cinfo);
  // The same ceiling binds libjpeg's own buffers (a progressive picture keeps every coefficient):
  // beyond it the decoder asks for backing store, which it lacks, and stops.
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes);
  state->src.pub.init_source = InitSource;
  state->src.pub.fill_input_buffer = FillInputBuffer;
  state->src.pub.skip_input_data = SkipInputData;
  state->src.pub.resync_to_restart = jpeg_resync_to_restart;
  state->src.pub.term_source = TermSource;
  state->src.pub.bytes_in_buffer = 0;
  state->src.pub.next_input_byte = nullptr;
  cinfo->src = &state->src.pub;

  jpeg_read_header(cinfo, TRUE);
  const bool colour = cinfo->num_components == 3 && cinfo->out_color_space == JCS_RGB;
  const bool grey = cinfo->num_components == 1 && cinfo->out_color_space == JCS_GRAYSCALE;
  if (!colour && !grey) {
    jpeg_destroy_decompress(cinfo);
    return;
  }
  jpeg_calc_output_dimensions(cinfo);
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  const int bitCount = colour ? 24 : 8;
  // Refused before libjpeg or we allocate anything of the picture's size.
  if (CDib::ImageBytes(width, bitCount, height) > kMaxPictureBytes) {
    state->result = JpegResult::noMemory;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  jpeg_start_decompress(cinfo);
  if (!state->out->Create(width, height, bitCount)) {
    state->result = JpegResult::noMemory;
    jpeg_destroy_decompress(cinfo);
    return;
  }
  // Scanlines go straight into the bitmap's rows, as many at a time as the decoder prefers (two
  // for a 2x2-subsampled picture, which spares its upsampler a copy).
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[4];
    const int first = static_cast<int>(cinfo->output_scanline);
    const int count = std::min({cinfo->rec_outbuf_height, 4, height - first});
    for (int i = 0; i < count; ++i) rows[i] = state->out->GetRow(first + i);
    jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  state->result = JpegResult::ok;
}

}  // namespace

JpegResult ReadJPEGFile(LPCTSTR fileName, CDib& picture) {
  CFile file;
  if (!fileName || !file.Open(fileName, CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite)) {
    return JpegResult::failed;
  }
  // The decoder's state holds a 64 KiB read buffer; keep it off the stack.
  std::unique_ptr<DecodeState> state(new (std::nothrow) DecodeState);
  if (!state) return JpegResult::noMemory;
  CDib decoded;
  state->src.file = &file;
  state->out = &decoded;
  Decode(state.get());
  file.Abort();
  if (state->result == JpegResult::ok) picture = std::move(decoded);
  return state->result;
}

}  // namespace platform
