#include "platform/imaging/JpegFile.h"

#include <jerror.h>
#include <jpeglib.h>  // needs <cstdio> first

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/afx/File.h"
#include "platform/private/TestHooks.h"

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

// Reads the file in chunks, into its own buffer or appended to keep, where the stream read so far
// is kept; or, with no file, hands over memory once.
struct FileSource {
  jpeg_source_mgr pub;
  CFile* file;
  JpegBytes* keep;
  std::size_t keepBudget;    // the most the kept stream may take (kMaxPictureCost, less the rest)
  std::uint64_t fileLength;  // the file's length when it was opened
  std::uint64_t fileRead;    // what has been read of it
  const JOCTET* memory;
  std::size_t memorySize;
  bool memoryGiven;
  JOCTET buffer[kReadChunk];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // Only memory that the system refused is memory exhausted. Wanting backing store means libjpeg
  // was asked for more than the ceiling: a picture that cannot be loaded, not a lack of memory.
  if (err->pub.msg_code == JERR_OUT_OF_MEMORY) err->noMemory = true;
  std::longjmp(err->guard, 1);
}

// Called by libjpeg before every row of every scan it reads ahead of the output, and once a new
// scan's header has been read, before any of its data: the place to stop a file whose scans would
// hold the user-interface thread. Leaving by the guard point is how libjpeg's own error exit ends.
struct ScanGuard {
  jpeg_progress_mgr pub;
  int lastScan;
  std::uint64_t work;
};

// 0: the real bound. Set only by tests, through the hook below.
std::atomic<std::uint64_t> g_decodeWorkBound{0};

std::uint64_t DecodeWorkBound() {
  const std::uint64_t bound = g_decodeWorkBound.load(std::memory_order_relaxed);
  return bound ? bound : kMaxJpegDecodeWork;
}

// What each coefficient of the scan just begun counts: 1 under Huffman coding; under arithmetic
// coding, by the decisions its bits take (Dib.h). The library built here decodes only 8-bit DCT
// pictures (baseline, extended and progressive, either coding); it refuses a lossless or a 12-bit
// one at its header.
std::uint64_t CoefficientCost(j_decompress_ptr cinfo) {
  if (!cinfo->arith_code) return 1;
  if (cinfo->Ah > 0) return kJpegArithmeticRefinementDecisions * kJpegArithmeticDecisionCost;
  const int bits = std::max(1, kJpegArithmeticTopBits - std::max(0, cinfo->Al));
  return static_cast<std::uint64_t>(2 * bits + 3) * kJpegArithmeticDecisionCost;
}

void MonitorScans(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* guard = reinterpret_cast<ScanGuard*>(cinfo->progress);
  const int scan = cinfo->input_scan_number;
  if (scan == guard->lastScan || cinfo->comps_in_scan <= 0) return;
  guard->lastScan = scan;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (scan > kMaxJpegScans) std::longjmp(err->guard, 1);
  std::uint64_t blocks = 0;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    if (comp) blocks += std::uint64_t{comp->width_in_blocks} * comp->height_in_blocks;
  }
  const int band = cinfo->progressive_mode ? std::clamp(cinfo->Se - cinfo->Ss + 1, 1, DCTSIZE2) : DCTSIZE2;
  guard->work += blocks * (static_cast<std::uint64_t>(band) * CoefficientCost(cinfo) + kJpegBlockOverhead);
  if (guard->work > DecodeWorkBound()) std::longjmp(err->guard, 1);
}

// Bytes that libjpeg keeps for the coefficients of a multi-scan picture (a progressive one keeps
// them all until the last scan): 64 coefficients of two bytes per block, per component.
std::uint64_t CoefficientBytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  auto roundUp = [](std::uint64_t n, int to) { return (n + static_cast<std::uint64_t>(to) - 1) / to * to; };
  std::uint64_t bytes = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    // Whole MCUs, as libjpeg rounds them.
    bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
             roundUp(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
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

long Counted(FileSource* src, long got) {
  if (got > 0) src->fileRead += static_cast<std::uint64_t>(got);
  return got;
}

// Once the header is read, the kept stream is given room for the rest of the file in one piece, as
// far as it may take (keepBudget): the entropy-coded data is nearly all of a picture's file, and a
// stream grown by doubling would copy itself over and over into new memory. The segments before
// the header, which may be the bulk of a hostile file and are not kept, are read by then.
void ReserveTheRest(FileSource* src) {
  if (!src->keep || !src->file || src->fileLength <= src->fileRead) return;
  JpegBytes& keep = *src->keep;
  const std::uint64_t want = keep.size() + (src->fileLength - src->fileRead) + kReadChunk;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(want, src->keepBudget));
  if (room <= keep.capacity()) return;
  // The next chunk's read points into keep: after a move, it points into the new memory.
  const auto next = reinterpret_cast<std::uintptr_t>(src->pub.next_input_byte);
  const auto data = reinterpret_cast<std::uintptr_t>(keep.data());
  const bool inKeep = next >= data && next <= data + keep.size();
  const std::size_t at = inKeep ? static_cast<std::size_t>(next - data) : 0;
  try {
    keep.reserve(room);
  } catch (const std::bad_alloc&) {
    return;  // the stream grows as it is read instead
  }
  if (inKeep) src->pub.next_input_byte = keep.data() + at;
}

void InitSource(j_decompress_ptr) {}

// The next chunk of the file, in the source's buffer or at the end of what is kept; 0 at the end.
long ReadChunk(j_decompress_ptr cinfo, FileSource* src, const JOCTET** chunk) {
  if (!src->file) {
    if (src->memoryGiven) return 0;
    src->memoryGiven = true;
    *chunk = src->memory;
    return static_cast<long>(src->memorySize);
  }
  if (!src->keep) {
    *chunk = src->buffer;
    return Counted(src, ReadSome(*src->file, src->buffer, kReadChunk));
  }
  // What is kept counts against the ceiling like the picture: a stream longer than that is a
  // picture that cannot be loaded. The memory stays with keep from one load to the next.
  JpegBytes& keep = *src->keep;
  const std::size_t before = keep.size();
  if (before + kReadChunk > src->keepBudget) ERREXIT(cinfo, JERR_FILE_READ);
  bool grown = true;
  try {
    // Grown by doubling, as a vector grows, but never past what the stream may take; once the
    // header is read, it is given the rest of the file at once (ReserveTheRest).
    if (before + kReadChunk > keep.capacity())
      keep.reserve(std::clamp(keep.capacity() * 2, before + kReadChunk, src->keepBudget));
    keep.resize(before + kReadChunk);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: libjpeg's exit jumps, and no jump may leave a catch block.
  if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  const long got = Counted(src, ReadSome(*src->file, keep.data() + before, kReadChunk));
  keep.resize(before + static_cast<std::size_t>(got > 0 ? got : 0));
  *chunk = keep.data() + before;
  return got;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  const JOCTET* chunk = nullptr;
  const long got = ReadChunk(cinfo, src, &chunk);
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
  src->pub.next_input_byte = chunk;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

// With a stream kept, a segment that the decoder skips (a comment or application data, which can
// be the bulk of a hostile file) is not kept: its length field in what is kept is made to cover
// only what the decoder read of it, and the rest is read past unkept, so that what is kept
// decodes to the same picture. False when the skip is not one of a segment read from the file.
bool SkipUnkept(j_decompress_ptr cinfo, FileSource* src, std::size_t count) {
  if (!src->keep || !src->file) return false;
  JpegBytes& keep = *src->keep;
  const JOCTET* next = src->pub.next_input_byte;
  if (keep.empty() || next < keep.data() || next > keep.data() + keep.size()) return false;
  const auto at = static_cast<std::size_t>(next - keep.data());
  const std::size_t end = at + count;
  // The decoder reads up to 14 bytes of a segment it looks at (JFIF, Adobe) before skipping.
  for (std::size_t read = 0; read <= 14 && read + 4 <= at; ++read) {
    const std::size_t field = at - read - 2;
    const std::size_t length = std::size_t{keep[field]} << 8 | keep[field + 1];
    if (keep[field - 2] != 0xFF || field + length != end) continue;
    keep[field] = static_cast<JOCTET>((read + 2) >> 8);
    keep[field + 1] = static_cast<JOCTET>((read + 2) & 0xFF);
    const std::size_t inBuffer = std::min(end, keep.size());
    keep.erase(keep.begin() + static_cast<std::ptrdiff_t>(at),
               keep.begin() + static_cast<std::ptrdiff_t>(inBuffer));
    for (std::size_t left = end - inBuffer; left > 0;) {
      const long got =
          Counted(src, ReadSome(*src->file, src->buffer, static_cast<UINT>(std::min(left, kReadChunk))));
      if (got < 0) ERREXIT(cinfo, JERR_FILE_READ);
      if (got == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);  // the warning fails the load
        ERREXIT(cinfo, JERR_FILE_READ);
      }
      left -= static_cast<std::size_t>(got);
    }
    src->pub.next_input_byte = keep.data() + at;
    src->pub.bytes_in_buffer = keep.size() - at;
    return true;
  }
  return false;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  if (SkipUnkept(cinfo, reinterpret_cast<FileSource*>(cinfo->src), static_cast<std::size_t>(count))) return;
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
  ScanGuard progress;
  FileSource src;
  CDib* out;
  std::size_t alsoHeld;  // what the caller holds besides, counted against kMaxPictureCost
  bool touched;          // out's rows (or memory) have been given to this picture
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
  state->touched = false;

  if (setjmp(state->err.guard) != 0) {
    state->result = state->err.noMemory ? JpegResult::noMemory : JpegResult::failed;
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
  state->progress.pub.progress_monitor = MonitorScans;
  state->progress.lastScan = 0;
  state->progress.work = 0;
  cinfo->progress = &state->progress.pub;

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
  // Refused before libjpeg or we allocate anything of the picture's size: over the ceiling is a
  // picture that cannot be loaded, like an undecodable one.
  if (CDib::ImageBytes(width, bitCount, height) > kMaxPictureBytes ||
      CoefficientBytes(cinfo) > kMaxPictureBytes) {
    jpeg_destroy_decompress(cinfo);
    return;
  }
  // All that this picture will hold at once, from its file to its bitmap, within one bound: the
  // bitmap's memory, the decoder's coefficients, the stream kept so far and what the caller keeps
  // besides (the shown picture's stream). The stream read from here on gets what is left.
  const std::uint64_t others =
      CoefficientBytes(cinfo) + state->alsoHeld + (state->src.keep ? state->src.keep->capacity() : 0);
  // The bitmap's memory is let go before this picture's is taken (CDib::Create), so only the new
  // picture's counts.
  const std::uint64_t committed = CDib::ImageBytes(width, bitCount, height) + others;
  if (committed > kMaxPictureCost) {
    jpeg_destroy_decompress(cinfo);
    return;
  }
  if (state->src.keep) {
    state->src.keepBudget =
        static_cast<std::size_t>(kMaxPictureCost - committed) + state->src.keep->capacity();
    ReserveTheRest(&state->src);
  }
  jpeg_start_decompress(cinfo);
  state->touched = true;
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

JpegResult DecodeJPEGFile(LPCTSTR fileName, CDib& into, JpegBytes* keep, bool* touched,
                          std::size_t alsoHeld) {
  if (touched) *touched = false;
  if (keep) keep->clear();
  CFile file;
  if (!fileName || !file.Open(fileName, CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite)) {
    return JpegResult::failed;
  }
  // The decoder's state holds a 64 KiB read buffer; keep it off the stack.
  std::unique_ptr<DecodeState> state(new (std::nothrow) DecodeState);
  if (!state) return JpegResult::noMemory;
  state->src.file = &file;
  state->src.keep = keep;
  state->src.fileLength = 0;
  state->src.fileRead = 0;
  try {
    state->src.fileLength = static_cast<std::uint64_t>(std::max<std::int64_t>(0, file.GetLength()));
  } catch (...) {  // a length that cannot be read: the stream grows as it is read
  }
  state->alsoHeld = alsoHeld;
  // Until the header tells the picture's size, the stream may take what the others leave.
  state->src.keepBudget =
      alsoHeld < kMaxPictureCost ? static_cast<std::size_t>(kMaxPictureCost - alsoHeld) : 0;
  state->out = &into;
  Decode(state.get());
  file.Abort();
  if (touched) *touched = state->touched;
  return state->result;
}

JpegResult DecodeJPEGBytes(const JpegBytes& bytes, CDib& into) {
  std::unique_ptr<DecodeState> state(new (std::nothrow) DecodeState);
  if (!state) return JpegResult::noMemory;
  state->src.file = nullptr;
  state->src.keep = nullptr;
  state->src.memory = bytes.data();
  state->src.memorySize = bytes.size();
  state->src.memoryGiven = false;
  state->src.keepBudget = 0;
  state->src.fileLength = 0;
  state->src.fileRead = 0;
  state->alsoHeld = bytes.capacity();
  state->out = &into;
  Decode(state.get());
  return state->result;
}

JpegResult ReadJPEGFile(LPCTSTR fileName, CDib& picture) {
  CDib decoded;
  const JpegResult result = DecodeJPEGFile(fileName, decoded);
  if (result == JpegResult::ok) picture = std::move(decoded);
  return result;
}

}  // namespace platform

namespace platform::hooks {

void SetJpegDecodeWorkBound(std::uint64_t bound) { g_decodeWorkBound.store(bound); }

}  // namespace platform::hooks
