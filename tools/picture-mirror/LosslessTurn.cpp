#include "tools/picture-mirror/LosslessTurn.h"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>  // needs <cstddef> and <cstdio> first
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

namespace mirror {
namespace {

constexpr std::size_t kOutputChunk = 64 * 1024;

// One component of the turned picture, as the writer asks for it: its rows of blocks made on
// demand from the blocks read and held.
struct Component {
  JDIMENSION readWidth = 0, readHeight = 0;  // in blocks
  JDIMENSION width = 0, height = 0;          // turned, in blocks
  int rows = 1;                              // block rows a request asks for
  // The blocks read that are held: rows [top, top + heldRows) and columns [left, left + heldWidth)
  // of the picture read, block (y, x) at readRows[y - top][x - left]. Read whole, they are
  // libjpeg's own rows; read in bands, the band's rows of held.
  JDIMENSION top = 0, left = 0, heldRows = 0, heldWidth = 0;
  std::vector<JBLOCKROW> readRows;
  std::vector<JCOEF> held;
  std::vector<JCOEF> coefficients;  // rows x width blocks of DCTSIZE2: what the writer asked last
  std::vector<JBLOCKROW> rowPointers;
};

// A component as libjpeg's decoder fills it in a pass of a banded read: one row of MCUs at a time,
// in the decoder's own memory (its image pool, gone with the pass).
struct Decoding {
  JDIMENSION width = 0, height = 0, most = 0;  // as the decoder asked for the component's array
  JBLOCKARRAY rows = nullptr;
  JDIMENSION start = 0, count = 0;  // the rows given last, not yet kept
  JDIMENSION next = 0;              // the first row not given yet
};

using RequestArray = jvirt_barray_ptr (*)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
using AccessArray = JBLOCKARRAY (*)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);

// Everything lives here, on the heap, so that libjpeg's error exit (a longjmp) leaves nothing
// half-made on the stack of the function that catches it.
struct Turn {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  struct Failure {
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
  } inError{}, outError{};
  std::jmp_buf jump;
  jpeg_destination_mgr destination{};
  JOCTET chunk[kOutputChunk];
  std::string result;
  const std::string* jpeg = nullptr;
  const std::function<bool()>* stop = nullptr;
  bool transpose = false, mirrorX = false, mirrorY = false;  // in the picture read
  Component components[MAX_COMPONENTS];
  AccessArray writerAccess = nullptr;
  // A banded read: the rows of MCUs written, in bands of bandRows; the band held is
  // [bandFirst, bandEnd).
  bool banded = false;
  JDIMENSION totalRows = 0, bandRows = 0, bandFirst = 0, bandEnd = 0;
  int passes = 0, requested = 0;
  Decoding decoding[MAX_COMPONENTS];
  RequestArray readerRequest = nullptr;
  AccessArray readerAccess = nullptr;
  bool inCreated = false, outCreated = false;
};

[[noreturn]] void Fail(j_common_ptr cinfo) {
  std::longjmp(*reinterpret_cast<Turn::Failure*>(cinfo->err)->jump, 1);
}
void Quiet(j_common_ptr, int) {}

void StartOutput(j_compress_ptr cinfo) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  cinfo->dest->next_output_byte = turn->chunk;
  cinfo->dest->free_in_buffer = kOutputChunk;
}
boolean FlushOutput(j_compress_ptr cinfo) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  turn->result.append(reinterpret_cast<const char*>(turn->chunk), kOutputChunk);
  StartOutput(cinfo);
  return TRUE;
}
void EndOutput(j_compress_ptr cinfo) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  turn->result.append(reinterpret_cast<const char*>(turn->chunk), kOutputChunk - cinfo->dest->free_in_buffer);
}

// The rows the decoder was given last, as far as the band holds them.
void Keep(Component& comp, Decoding& d) {
  for (JDIMENSION r = 0; r < d.count; ++r) {
    const JDIMENSION y = d.start + r;
    if (y >= comp.top && y - comp.top < comp.heldRows)
      std::memcpy(comp.readRows[y - comp.top], d.rows[r] + comp.left, comp.heldWidth * sizeof(JBLOCK));
  }
  d.count = 0;
}

// The decoder's request for a component's whole array, in a banded read: one row of MCUs of it
// instead, in the decoder's memory.
jvirt_barray_ptr RequestDecoded(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION width,
                                JDIMENSION height, JDIMENSION most) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  if (turn->requested >= turn->in.num_components)
    return turn->readerRequest(cinfo, pool, preZero, width, height, most);
  Decoding& d = turn->decoding[turn->requested++];
  d = Decoding{width, height, most, cinfo->mem->alloc_barray(cinfo, pool, width, most)};
  return reinterpret_cast<jvirt_barray_ptr>(&d);
}

// The decoder's access to rows [start, start + count) of a component, to fill them: the rows it
// filled before are kept first, then it gets the same rows again, zeroed as libjpeg's own arrays
// start. A sequential picture's decoder fills each row once, in order; one that goes back (a
// component in two scans) would need every block held, and the turn is refused.
JBLOCKARRAY DecodedRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                        boolean writable) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  int c = 0;
  while (c < turn->requested && reinterpret_cast<jvirt_barray_ptr>(&turn->decoding[c]) != array) ++c;
  if (c == turn->requested) return turn->readerAccess(cinfo, array, start, count, writable);
  Decoding& d = turn->decoding[c];
  if (start < d.next || count > d.most || start + count > d.height) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  Keep(turn->components[c], d);
  for (JDIMENSION r = 0; r < count; ++r) std::memset(d.rows[r], 0, d.width * sizeof(JBLOCK));
  d.start = start;
  d.count = count;
  d.next = start + count;
  return d.rows;
}

// One pass of a banded read: the stream decoded again from its start, keeping the blocks that the
// written rows of MCUs [first, first + bandRows) are made of.
void ReadBand(Turn* turn, JDIMENSION first) {
  turn->bandFirst = first;
  turn->bandEnd = std::min(first + turn->bandRows, turn->totalRows);
  for (int c = 0; c < turn->in.num_components; ++c) {
    Component& comp = turn->components[c];
    const JDIMENSION rows = static_cast<JDIMENSION>(comp.rows);
    const JDIMENSION y0 = std::min(turn->bandFirst * rows, comp.height);
    const JDIMENSION y1 = std::min(turn->bandEnd * rows, comp.height);
    // Written row y is the row read y (or from the bottom), turned a quarter the column read y.
    if (turn->transpose) {
      comp.top = 0;
      comp.heldRows = comp.readHeight;
      comp.left = turn->mirrorX ? comp.readWidth - y1 : y0;
      comp.heldWidth = y1 - y0;
    } else {
      comp.top = turn->mirrorY ? comp.readHeight - y1 : y0;
      comp.heldRows = y1 - y0;
      comp.left = 0;
      comp.heldWidth = comp.readWidth;
    }
    // What no scan covers stays zero, as in libjpeg's own arrays.
    const std::size_t row = static_cast<std::size_t>(comp.heldWidth) * DCTSIZE2;
    std::fill_n(comp.held.begin(), comp.heldRows * row, JCOEF{0});
    for (JDIMENSION r = 0; r < comp.heldRows; ++r)
      comp.readRows[r] = reinterpret_cast<JBLOCKROW>(comp.held.data() + r * row);
  }
  if (turn->passes++ > 0) {
    if (*turn->stop && (*turn->stop)()) std::longjmp(turn->jump, 1);
    jpeg_abort_decompress(&turn->in);
    jpeg_mem_src(&turn->in, reinterpret_cast<const unsigned char*>(turn->jpeg->data()), turn->jpeg->size());
    if (jpeg_read_header(&turn->in, TRUE) != JPEG_HEADER_OK) ERREXIT(&turn->in, JERR_NO_IMAGE);
  }
  turn->requested = 0;
  jpeg_read_coefficients(&turn->in);
  for (int c = 0; c < turn->requested; ++c) Keep(turn->components[c], turn->decoding[c]);
}

// The writer's request for rows [start, start + count) of a component's blocks: made from the
// blocks read, moved, transposed and with the frequencies that a mirror reverses negated.
JBLOCKARRAY TurnedRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                       boolean writable) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  Component* comp = nullptr;
  for (Component& c : turn->components)
    if (reinterpret_cast<jvirt_barray_ptr>(&c) == array) comp = &c;
  if (!comp) return turn->writerAccess(cinfo, array, start, count, writable);
  if (turn->banded) {
    const JDIMENSION row = start / static_cast<JDIMENSION>(comp->rows);
    if (row < turn->bandFirst || row >= turn->bandEnd) ReadBand(turn, row);
  }
  const bool negateU = turn->transpose ? turn->mirrorY : turn->mirrorX;  // horizontal frequencies
  const bool negateV = turn->transpose ? turn->mirrorX : turn->mirrorY;  // vertical frequencies
  // Where each coefficient of a turned block comes from in the block read, and its sign.
  int order[DCTSIZE2], sign[DCTSIZE2];
  for (int v = 0; v < DCTSIZE; ++v)
    for (int u = 0; u < DCTSIZE; ++u) {
      order[v * DCTSIZE + u] = turn->transpose ? u * DCTSIZE + v : v * DCTSIZE + u;
      sign[v * DCTSIZE + u] = ((negateU && (u & 1)) != (negateV && (v & 1))) ? -1 : 1;
    }
  auto read = [comp](JDIMENSION y, JDIMENSION x) -> const JCOEF* {
    return comp->readRows[y - comp->top][x - comp->left];
  };
  for (JDIMENSION r = 0; r < count && static_cast<int>(r) < comp->rows; ++r) {
    const JDIMENSION y = start + r;
    if (y >= comp->height) break;
    JBLOCKROW row = comp->rowPointers[r];
    // Without transposing, one row read gives the whole row; transposed, a column of them.
    const JDIMENSION ys = turn->mirrorY ? comp->readHeight - 1 - y : y;
    const JDIMENSION xs = turn->mirrorX ? comp->readWidth - 1 - y : y;
    for (JDIMENSION x = 0; x < comp->width; ++x) {
      const JCOEF* from = turn->transpose ? read(turn->mirrorY ? comp->readHeight - 1 - x : x, xs)
                                          : read(ys, turn->mirrorX ? comp->readWidth - 1 - x : x);
      JCOEF* to = row[x];
      for (int k = 0; k < DCTSIZE2; ++k) to[k] = static_cast<JCOEF>(from[order[k]] * sign[k]);
    }
  }
  return comp->rowPointers.data();
}

// The components' sizes read and turned, the writer's rows, and for a sequential picture the bands
// and what a band holds.
void Plan(Turn* turn, const TurnBands& bands) {
  std::uint64_t rowBytes = 0;  // one written row of MCUs, all components
  for (int c = 0; c < turn->in.num_components; ++c) {
    const jpeg_component_info& from = turn->in.comp_info[c];
    Component& comp = turn->components[c];
    comp.readWidth = from.width_in_blocks;
    comp.readHeight = from.height_in_blocks;
    comp.width = turn->transpose ? comp.readHeight : comp.readWidth;
    comp.height = turn->transpose ? comp.readWidth : comp.readHeight;
    comp.rows = turn->transpose ? from.h_samp_factor : from.v_samp_factor;
    comp.coefficients.resize(static_cast<std::size_t>(comp.rows) * comp.width * DCTSIZE2);
    comp.rowPointers.resize(static_cast<std::size_t>(comp.rows));
    for (int r = 0; r < comp.rows; ++r)
      comp.rowPointers[static_cast<std::size_t>(r)] = reinterpret_cast<JBLOCKROW>(
          comp.coefficients.data() + static_cast<std::size_t>(r) * comp.width * DCTSIZE2);
    rowBytes += static_cast<std::uint64_t>(comp.rows) * comp.width * sizeof(JBLOCK);
  }
  turn->banded = !turn->in.progressive_mode;
  if (!turn->banded) return;
  const std::uint64_t height = turn->transpose ? turn->in.image_width : turn->in.image_height;
  const std::uint64_t mcuHeight =
      8 *
      static_cast<std::uint64_t>(turn->transpose ? turn->in.max_h_samp_factor : turn->in.max_v_samp_factor);
  turn->totalRows = static_cast<JDIMENSION>((height + mcuHeight - 1) / mcuHeight);
  const std::uint64_t total = turn->totalRows;
  const std::uint64_t passes = static_cast<std::uint64_t>(std::max(bands.mostPasses, 1));
  const std::uint64_t perBand =
      std::clamp(std::max(bands.bytes / std::max<std::uint64_t>(rowBytes, 1), (total + passes - 1) / passes),
                 std::uint64_t{1}, total);
  const std::uint64_t count = (total + perBand - 1) / perBand;
  turn->bandRows = static_cast<JDIMENSION>((total + count - 1) / count);
  for (int c = 0; c < turn->in.num_components; ++c) {
    Component& comp = turn->components[c];
    const std::size_t rows = std::min<std::size_t>(
        static_cast<std::size_t>(turn->bandRows) * static_cast<std::size_t>(comp.rows), comp.height);
    comp.held.resize(rows * comp.width * DCTSIZE2);
    comp.readRows.resize(turn->transpose ? comp.readHeight : rows);
  }
}

// The work itself; false when libjpeg gave up (its error exit comes back here) or the turn is not
// perfect. Nothing here has a destructor that a longjmp could skip.
bool Run(Turn* turn, const std::string& jpeg, int orientation, const TurnBands& bands) {
  static constexpr struct {
    bool transpose, mirrorX, mirrorY;
  } kTurns[] = {{false, false, false}, {false, false, false}, {false, true, false},
                {false, true, true},   {false, false, true},  {true, false, false},
                {true, false, true},   {true, true, true},    {true, true, false}};
  turn->transpose = kTurns[orientation].transpose;
  turn->mirrorX = kTurns[orientation].mirrorX;
  turn->mirrorY = kTurns[orientation].mirrorY;
  turn->jpeg = &jpeg;

  for (Turn::Failure* failure : {&turn->inError, &turn->outError}) {
    jpeg_std_error(&failure->pub);
    failure->pub.error_exit = Fail;
    failure->pub.emit_message = Quiet;
    failure->jump = &turn->jump;
  }
  turn->in.err = &turn->inError.pub;
  turn->out.err = &turn->outError.pub;
  turn->result.reserve(jpeg.size());
  if (setjmp(turn->jump)) return false;
  jpeg_create_decompress(&turn->in);
  turn->inCreated = true;
  turn->in.client_data = turn;
  jpeg_mem_src(&turn->in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  if (jpeg_read_header(&turn->in, TRUE) != JPEG_HEADER_OK) return false;
  // Perfect: the side a mirror moves to the other edge ends on a whole MCU.
  const JDIMENSION mcuWidth = 8 * static_cast<JDIMENSION>(turn->in.max_h_samp_factor);
  const JDIMENSION mcuHeight = 8 * static_cast<JDIMENSION>(turn->in.max_v_samp_factor);
  if ((turn->mirrorX && turn->in.image_width % mcuWidth) ||
      (turn->mirrorY && turn->in.image_height % mcuHeight))
    return false;
  Plan(turn, bands);
  if (turn->banded) {
    turn->readerRequest = turn->in.mem->request_virt_barray;
    turn->readerAccess = turn->in.mem->access_virt_barray;
    turn->in.mem->request_virt_barray = RequestDecoded;
    turn->in.mem->access_virt_barray = DecodedRows;
    ReadBand(turn, 0);
  } else {
    jvirt_barray_ptr* read = jpeg_read_coefficients(&turn->in);
    // The whole picture was read into memory (no backing store here), so every row's place stays.
    for (int c = 0; c < turn->in.num_components; ++c) {
      Component& comp = turn->components[c];
      comp.readRows.resize(comp.readHeight);
      for (JDIMENSION y = 0; y < comp.readHeight; ++y)
        comp.readRows[y] = turn->in.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&turn->in),
                                                            read[c], y, 1, FALSE)[0];
      comp.heldRows = comp.readHeight;
      comp.heldWidth = comp.readWidth;
    }
  }

  jpeg_create_compress(&turn->out);
  turn->outCreated = true;
  turn->out.client_data = turn;
  jpeg_copy_critical_parameters(&turn->in, &turn->out);
  if (turn->transpose) {
    std::swap(turn->out.image_width, turn->out.image_height);
    for (int c = 0; c < turn->out.num_components; ++c)
      std::swap(turn->out.comp_info[c].h_samp_factor, turn->out.comp_info[c].v_samp_factor);
    for (JQUANT_TBL* table : turn->out.quant_tbl_ptrs)
      if (table)
        for (int i = 0; i < DCTSIZE; ++i)
          for (int j = i + 1; j < DCTSIZE; ++j)
            std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
  }
  turn->destination.init_destination = StartOutput;
  turn->destination.empty_output_buffer = FlushOutput;
  turn->destination.term_destination = EndOutput;
  turn->out.dest = &turn->destination;

  jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
  for (int c = 0; c < turn->in.num_components; ++c)
    turned[c] = reinterpret_cast<jvirt_barray_ptr>(&turn->components[c]);
  turn->writerAccess = turn->out.mem->access_virt_barray;
  turn->out.mem->access_virt_barray = TurnedRows;
  jpeg_write_coefficients(&turn->out, turned);
  jpeg_finish_compress(&turn->out);
  jpeg_finish_decompress(&turn->in);
  return true;
}

}  // namespace

std::shared_ptr<const std::string> TurnLosslessly(const std::string& jpeg, int orientation,
                                                  const std::function<bool()>& stop, TurnBands bands) {
  if (orientation < 2 || orientation > 8) return nullptr;
  auto turn = std::make_unique<Turn>();
  turn->stop = &stop;
  const bool done = Run(turn.get(), jpeg, orientation, bands);
  if (turn->outCreated) jpeg_destroy_compress(&turn->out);
  if (turn->inCreated) jpeg_destroy_decompress(&turn->in);
  if (!done) return nullptr;
  return std::make_shared<const std::string>(std::move(turn->result));
}

std::uint64_t TurnHeldBytes(const JpegLayout& layout) {
  if (layout.progressive) return layout.coefficientBytes;
  const TurnBands bands;
  const std::uint64_t band =
      std::max(bands.bytes, layout.coefficientBytes / static_cast<std::uint64_t>(bands.mostPasses));
  // Rows of MCUs: the one read, the one written and what a band's rounding adds, each at most four
  // rows of blocks a component, as wide as the picture's longer side.
  const std::uint64_t side = static_cast<std::uint64_t>(std::max(layout.width, layout.height));
  const std::uint64_t rows =
      3 * static_cast<std::uint64_t>(layout.components) * 4 * ((side + 7) / 8) * sizeof(JBLOCK);
  return std::min(layout.coefficientBytes, band) + rows;
}

}  // namespace mirror
