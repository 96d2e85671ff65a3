#include "tools/picture-mirror/LosslessTurn.h"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>  // needs <cstddef> and <cstdio> first
// clang-format on

#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

namespace mirror {
namespace {

constexpr std::size_t kOutputChunk = 64 * 1024;

// One component of the turned picture, as the writer asks for it: its rows of blocks made on
// demand from the blocks read.
struct Component {
  JDIMENSION readWidth = 0, readHeight = 0;  // in blocks
  JDIMENSION width = 0, height = 0;          // turned, in blocks
  int rows = 1;                              // block rows a request asks for
  std::vector<JBLOCKROW> readRows;           // every row of the blocks read, all in memory
  std::vector<JCOEF> coefficients;           // rows x width blocks of DCTSIZE2
  std::vector<JBLOCKROW> rowPointers;
};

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
  bool transpose = false, mirrorX = false, mirrorY = false;  // in the picture read
  Component components[MAX_COMPONENTS];
  JBLOCKARRAY (*libjpegAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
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

// The writer's request for rows [start, start + count) of a component's blocks: made from the
// blocks read, moved, transposed and with the frequencies that a mirror reverses negated.
JBLOCKARRAY TurnedRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                       boolean writable) {
  auto* turn = static_cast<Turn*>(cinfo->client_data);
  Component* comp = nullptr;
  for (Component& c : turn->components)
    if (reinterpret_cast<jvirt_barray_ptr>(&c) == array) comp = &c;
  if (!comp) return turn->libjpegAccess(cinfo, array, start, count, writable);
  const bool negateU = turn->transpose ? turn->mirrorY : turn->mirrorX;  // horizontal frequencies
  const bool negateV = turn->transpose ? turn->mirrorX : turn->mirrorY;  // vertical frequencies
  // Where each coefficient of a turned block comes from in the block read, and its sign.
  int order[DCTSIZE2], sign[DCTSIZE2];
  for (int v = 0; v < DCTSIZE; ++v)
    for (int u = 0; u < DCTSIZE; ++u) {
      order[v * DCTSIZE + u] = turn->transpose ? u * DCTSIZE + v : v * DCTSIZE + u;
      sign[v * DCTSIZE + u] = ((negateU && (u & 1)) != (negateV && (v & 1))) ? -1 : 1;
    }
  for (JDIMENSION r = 0; r < count && static_cast<int>(r) < comp->rows; ++r) {
    const JDIMENSION y = start + r;
    if (y >= comp->height) break;
    JBLOCKROW row = comp->rowPointers[r];
    // Without transposing, one row read gives the whole row; transposed, a column of them.
    const JDIMENSION ys = turn->mirrorY ? comp->readHeight - 1 - y : y;
    const JDIMENSION xs = turn->mirrorX ? comp->readWidth - 1 - y : y;
    for (JDIMENSION x = 0; x < comp->width; ++x) {
      const JCOEF* from = turn->transpose ? comp->readRows[turn->mirrorY ? comp->readHeight - 1 - x : x][xs]
                                          : comp->readRows[ys][turn->mirrorX ? comp->readWidth - 1 - x : x];
      JCOEF* to = row[x];
      for (int k = 0; k < DCTSIZE2; ++k) to[k] = static_cast<JCOEF>(from[order[k]] * sign[k]);
    }
  }
  return comp->rowPointers.data();
}

// The work itself; false when libjpeg gave up (its error exit comes back here) or the turn is not
// perfect. Nothing here has a destructor that a longjmp could skip.
bool Run(Turn* turn, const std::string& jpeg, int orientation) {
  static constexpr struct {
    bool transpose, mirrorX, mirrorY;
  } kTurns[] = {{false, false, false}, {false, false, false}, {false, true, false},
                {false, true, true},   {false, false, true},  {true, false, false},
                {true, false, true},   {true, true, true},    {true, true, false}};
  turn->transpose = kTurns[orientation].transpose;
  turn->mirrorX = kTurns[orientation].mirrorX;
  turn->mirrorY = kTurns[orientation].mirrorY;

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
  jpeg_mem_src(&turn->in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  if (jpeg_read_header(&turn->in, TRUE) != JPEG_HEADER_OK) return false;
  // Perfect: the side a mirror moves to the other edge ends on a whole MCU.
  const JDIMENSION mcuWidth = 8 * static_cast<JDIMENSION>(turn->in.max_h_samp_factor);
  const JDIMENSION mcuHeight = 8 * static_cast<JDIMENSION>(turn->in.max_v_samp_factor);
  if ((turn->mirrorX && turn->in.image_width % mcuWidth) ||
      (turn->mirrorY && turn->in.image_height % mcuHeight))
    return false;
  jvirt_barray_ptr* read = jpeg_read_coefficients(&turn->in);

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
  for (int c = 0; c < turn->in.num_components; ++c) {
    const jpeg_component_info& from = turn->in.comp_info[c];
    Component& comp = turn->components[c];
    // The whole picture was read into memory (no backing store here), so every row's place stays.
    comp.readRows.resize(from.height_in_blocks);
    for (JDIMENSION y = 0; y < from.height_in_blocks; ++y)
      comp.readRows[y] = turn->in.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&turn->in), read[c],
                                                          y, 1, FALSE)[0];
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
    turned[c] = reinterpret_cast<jvirt_barray_ptr>(&comp);
  }
  turn->libjpegAccess = turn->out.mem->access_virt_barray;
  turn->out.mem->access_virt_barray = TurnedRows;
  jpeg_write_coefficients(&turn->out, turned);
  jpeg_finish_compress(&turn->out);
  jpeg_finish_decompress(&turn->in);
  return true;
}

}  // namespace

std::shared_ptr<const std::string> TurnLosslessly(const std::string& jpeg, int orientation) {
  if (orientation < 2 || orientation > 8) return nullptr;
  auto turn = std::make_unique<Turn>();
  const bool done = Run(turn.get(), jpeg, orientation);
  if (turn->outCreated) jpeg_destroy_compress(&turn->out);
  if (turn->inCreated) jpeg_destroy_decompress(&turn->in);
  if (!done) return nullptr;
  return std::make_shared<const std::string>(std::move(turn->result));
}

}  // namespace mirror
