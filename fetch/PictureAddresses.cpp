/*
 * Keeps the show's fixed list of picture addresses and answers two questions about it: which
 * address stands at an index, and which index comes after it. Indices count from 1, while the
 * array behind them counts from 0, and the lookup alone converts between the two. Stepping works
 * on the index only and never touches the table, so a caller can move on past an entry whatever
 * came of fetching it. The download worker steps this way after each failed attempt, and goes
 * round from the last entry to the first. Nothing here changes while the program runs, so workers
 * on different threads can call both functions without a lock.
 */
#include "fetch/PictureAddresses.h"

#include <cstdint>
#include <iterator>

namespace {

// The show, in the order it is shown. Every host lies under the reserved ".example" top-level
// domain, which never resolves, so no attempt can reach anyone's server (names under example.com
// and its siblings do resolve and are served); the picture mirror answers for all of them. A few
// entries are odd on purpose and stay so: the fetching must cope with an upper-case suffix, a
// ".jpeg", addresses with no suffix or a query string, escaped spaces, the one https address and
// the same address at two indices.
constexpr const char* kPictureAddresses[] = {
    "http://gallery.velmora-fans.example/images/people/velmora/shot001.jpg",               // 1
    "http://www.pix.example/v01.jpg",                                                      // 2
    "http://pictures.velmora.example/fans/velmora/collection/velmora003.jpg",              // 3
    "http://archive.fan.example/photos/velmora/portraits/portrait004.jpg",                 // 4
    "http://members.fan.example/images/people/velmora/image005.jpg",                       // 5
    "http://media.fan.example/pics/velmora/velmora_hq_006.jpg",                            // 6
    "http://gallery.velmora-fans.example/images/people/velmora/shot007.jpg",               // 7
    "http://photos.img.example/uploads/velmora/set4/vel008.jpg",                           // 8
    "http://photos.img.example/pics/velmora/vel009.jpg",                                   // 9
    "http://cdn2.img.example/photos/velmora/portraits/shot010.jpg",                        // 10
    "http://archive.fan.example/pics/velmora/pic011.jpg",                                  // 11
    "http://images.pix.example/fetch?file=velmora12.jpg",                                  // 12
    "http://pictures.velmora.example/pictures/velmora/hires/image013.jpg",                 // 13
    "http://photos.img.example/fans/velmora/collection/velmora_014.jpg",                   // 14
    "http://archive.fan.example/pictures/velmora/hires/velmora_015.jpg",                   // 15
    "http://pictures.velmora.example/gallery/velmora/2001/velmora_hq_016.jpg",             // 16
    "http://pictures.velmora.example/images/people/velmora/velmora-photo-017.jpg",         // 17
    "http://cdn2.img.example/velmora/velmora018.jpg",                                      // 18
    "http://static.photos.example/velmora/image019.jpg",                                   // 19
    "http://photos.img.example/Velmora%20Album/velmora%2020.jpg",                          // 20
    "http://images.pix.example/velmora/velmora_hq_021.jpg",                                // 21
    "http://cdn2.img.example/album/velmora/outdoor/velmora_hq_022.jpg",                    // 22
    "http://photos.img.example/images/people/velmora/portrait023.jpg",                     // 23
    "http://pictures.velmora.example/img/vel024.jpg",                                      // 24
    "http://gallery.velmora-fans.example/fans/velmora/collection/velmora_hq_025.jpg",      // 25
    "http://members.fan.example/photos/velmora/portraits/velmora-photo-026.jpg",           // 26
    "http://gallery.velmora-fans.example/gallery/velmora/2001/image027.jpg",               // 27
    "http://gallery.velmora-fans.example/gallery/velmora/2001/velmora028.jpg",             // 28
    "http://members.fan.example/pics/velmora/velmora_029.jpg",                             // 29
    "http://gallery.velmora-fans.example/pics/velmora/shot030.jpg",                        // 30
    "http://static.photos.example/pics/velmora/velmora_031.jpg",                           // 31
    "http://photos.img.example/velmora/velmora-photo-032.jpg",                             // 32
    "http://members.fan.example/velmora/scans/VELMORA_033.JPG",                            // 33
    "http://photos.img.example/fans/velmora/collection/velmora.034.jpg",                   // 34
    "http://gallery.velmora-fans.example/gallery/velmora/2001/velmora.035.jpg",            // 35
    "http://archive.fan.example/album/velmora/outdoor/portrait036.jpg",                    // 36
    "http://cdn2.img.example/pictures/velmora/hires/vel037.jpg",                           // 37
    "http://cdn2.img.example/img/velmora_hq_038.jpg",                                      // 38
    "http://pictures.velmora.example/fans/velmora/collection/portrait039.jpg",             // 39
    "http://media.fan.example/images/people/velmora/pic040.jpg",                           // 40
    "http://media.fan.example/images/people/velmora/velmora-photo-041.jpg",                // 41
    "http://cdn2.img.example/uploads/velmora/set4/image042.jpg",                           // 42
    "http://gallery.velmora-fans.example/images/people/velmora/vel043.jpg",                // 43
    "http://members.fan.example/pics/velmora/image044.jpg",                                // 44
    "http://media.fan.example/pictures/Velmora%20at%20the%20beach/beach01.jpg",            // 45
    "http://media.fan.example/pictures/Velmora%20at%20the%20beach/beach02.jpg",            // 46
    "http://static.photos.example/gallery/velmora/2001/velmora_047.jpg",                   // 47
    "http://archive.fan.example/gallery/velmora/2001/velmora048.jpg",                      // 48
    "http://static.photos.example/img/velmora_049.jpg",                                    // 49
    "http://media.fan.example/img/velmora-photo-050.jpg",                                  // 50
    "http://images.pix.example/img/velmora_hq_051.jpg",                                    // 51
    "http://cdn2.img.example/img/portrait052.jpg",                                         // 52
    "http://gallery.velmora-fans.example/photos/velmora/portraits/shot053.jpg",            // 53
    "http://photos.img.example/pictures/velmora/hires/velmora_054.jpg",                    // 54
    "http://archive.fan.example/photos/velmora/portraits/velmora_055.jpg",                 // 55
    "http://static.photos.example/img/portrait056.jpg",                                    // 56
    "http://cdn2.img.example/uploads/velmora/set4/vel057.jpg",                             // 57
    "http://photos.img.example/velmora/photo/1187/full",                                   // 58
    "http://www.pix.example/images/people/velmora/velmora-photo-059.jpg",                  // 59
    "http://cdn2.img.example/pics/velmora/shot060.jpg",                                    // 60
    "http://cdn2.img.example/photos/velmora/portraits/image061.jpg",                       // 61
    "http://archive.fan.example/uploads/velmora/set4/shot062.jpg",                         // 62
    "http://photos.img.example/velmora/pic063.jpg",                                        // 63
    "http://media.fan.example/pictures/velmora/hires/pic064.jpg",                          // 64
    "http://www.pix.example/fans/velmora/collection/velmora-photo-065.jpg",                // 65
    "http://cdn2.img.example/pics/velmora/portrait066.jpg",                                // 66
    "http://gallery.velmora-fans.example/img/image067.jpg",                                // 67
    "http://photos.img.example/pictures/velmora/hires/vel068.jpg",                         // 68
    "http://www.pix.example/gallery/velmora/2001/image069.jpg",                            // 69
    "http://photos.img.example/gallery/velmora/2001/portrait070.jpg",                      // 70
    "http://photos.img.example/pics/velmora/vel009.jpg",                                   // 71
    "http://photos.img.example/pics/velmora/velmora072.jpg",                               // 72
    "http://static.photos.example/album/velmora/outdoor/velmora_073.jpg",                  // 73
    "http://pictures.velmora.example/photos/velmora/portraits/pic074.jpg",                 // 74
    "http://pictures.velmora.example/album/velmora/outdoor/image075.jpg",                  // 75
    "http://pictures.velmora.example/album/velmora/outdoor/image076.jpg",                  // 76
    "http://www.pix.example/velmora/velmora.077.jpg",                                      // 77
    "http://www.pix.example/album/velmora/outdoor/shot078.jpg",                            // 78
    "http://photos.img.example/images/people/velmora/velmora.079.jpg",                     // 79
    "http://static.photos.example/images/people/velmora/pic080.jpg",                       // 80
    "http://media.fan.example/pictures/velmora/hires/shot081.jpg",                         // 81
    "http://archive.fan.example/uploads/velmora/set4/velmora_hq_082.jpg",                  // 82
    "http://static.photos.example/img/velmora.083.jpg",                                    // 83
    "http://archive.fan.example/gallery/velmora/2001/velmora-photo-084.jpg",               // 84
    "http://cdn2.img.example/uploads/velmora/set4/pic085.jpg",                             // 85
    "http://gallery.velmora-fans.example/photos/velmora/portraits/velmora_hq_086.jpg",     // 86
    "http://images.pix.example/album/velmora/outdoor/velmora_087.jpg",                     // 87
    "http://gallery.velmora-fans.example/fans/My%20Favourites/velmora_088.jpg",            // 88
    "http://gallery.velmora-fans.example/album/velmora/outdoor/velmora_hq_089.jpg",        // 89
    "http://photos.img.example/pictures/velmora/hires/image090.jpg",                       // 90
    "http://www.pix.example/pics/velmora/pic091.jpg",                                      // 91
    "http://cdn2.img.example/pictures/velmora/hires/pic092.jpg",                           // 92
    "http://photos.img.example/gallery/velmora/2001/velmora_hq_093.jpg",                   // 93
    "http://photos.img.example/pictures/velmora/hires/velmora_094.jpg",                    // 94
    "http://photos.img.example/pics/velmora/velmora095.jpg",                               // 95
    "http://media.fan.example/photos/velmora/portraits/shot096.jpg",                       // 96
    "http://pictures.velmora.example/portraits/velmora-studio-097.jpeg",                   // 97
    "http://gallery.velmora-fans.example/images/people/velmora/image098.jpg",              // 98
    "http://www.pix.example/pictures/velmora/hires/velmora_hq_099.jpg",                    // 99
    "http://archive.fan.example/gallery/velmora/2001/portrait100.jpg",                     // 100
    "http://media.fan.example/img/shot101.jpg",                                            // 101
    "http://static.photos.example/gallery/velmora/2001/portrait102.jpg",                   // 102
    "http://www.pix.example/pics/velmora/portrait103.jpg",                                 // 103
    "http://pictures.velmora.example/images/people/velmora/portrait104.jpg",               // 104
    "http://images.pix.example/uploads/velmora/set4/velmora_hq_105.jpg",                   // 105
    "http://pictures.velmora.example/uploads/velmora/set4/velmora106.jpg",                 // 106
    "http://archive.fan.example/gallery/velmora/2001/velmora107.jpg",                      // 107
    "http://static.photos.example/uploads/velmora/set4/vel108.jpg",                        // 108
    "http://archive.fan.example/pics/velmora/velmora-photo-109.jpg",                       // 109
    "http://static.photos.example/pictures/velmora/hires/velmora_110.jpg",                 // 110
    "http://members.fan.example/photos/velmora/portraits/image111.jpg",                    // 111
    "http://images.pix.example/img/shot112.jpg",                                           // 112
    "http://cdn2.img.example/pics/velmora/velmora.113.jpg",                                // 113
    "http://photos.img.example/gallery/velmora/2001/velmora_hq_114.jpg",                   // 114
    "http://images.pix.example/img/velmora115.jpg",                                        // 115
    "http://gallery.velmora-fans.example/fans/velmora/collection/portrait116.jpg",         // 116
    "http://gallery.velmora-fans.example/photos/velmora/portraits/velmora-photo-117.jpg",  // 117
    "http://pictures.velmora.example/img/velmora_hq_118.jpg",                              // 118
    "http://members.fan.example/img/pic119.jpg",                                           // 119
    "http://cdn2.img.example/photos/velmora/portraits/velmora-photo-120.jpg",              // 120
    "http://www.fan.example/gallery/show.php?set=velmora&pic=4471",                        // 121
    "http://photos.img.example/album/velmora/outdoor/vel122.jpg",                          // 122
    "http://cdn2.img.example/pictures/velmora/hires/vel123.jpg",                           // 123
    "http://media.fan.example/velmora/velmora124.jpg",                                     // 124
    "http://media.fan.example/album/velmora/outdoor/shot125.jpg",                          // 125
    "http://archive.fan.example/img/velmora-photo-126.jpg",                                // 126
    "http://www.pix.example/photos/velmora/portraits/velmora_hq_127.jpg",                  // 127
    "http://static.photos.example/img/velmora_128.jpg",                                    // 128
    "http://media.fan.example/img/image129.jpg",                                           // 129
    "http://archive.fan.example/uploads/velmora/set4/velmora_130.jpg",                     // 130
    "http://media.fan.example/fans/velmora/collection/vel131.jpg",                         // 131
    "http://photos.img.example/uploads/velmora/set4/vel132.jpg",                           // 132
    "http://cdn2.img.example/velmora/velmora-photo-133.jpg",                               // 133
    "http://members.fan.example/velmora/shot134.jpg",                                      // 134
    "http://photos.img.example/fans/velmora/collection/pic135.jpg",                        // 135
    "http://media.fan.example/gallery/velmora/2001/velmora-photo-136.jpg",                 // 136
    "http://www.pix.example/uploads/velmora/set4/shot137.jpg",                             // 137
    "http://photos.img.example/uploads/velmora/set4/pic138.jpg",                           // 138
    "http://archive.fan.example/pics/velmora/vel139.jpg",                                  // 139
    "http://static.photos.example/Velmora%20Pictures/velmora140.jpg",                      // 140
    "http://pictures.velmora.example/velmora/velmora.141.jpg",                             // 141
    "http://www.pix.example/gallery/velmora/2001/velmora_142.jpg",                         // 142
    "http://members.fan.example/img/velmora_hq_143.jpg",                                   // 143
    "http://archive.fan.example/pictures/velmora/hires/image144.jpg",                      // 144
    "http://archive.fan.example/album/velmora/outdoor/velmora_145.jpg",                    // 145
    "http://pictures.velmora.example/velmora/velmora_hq_146.jpg",                          // 146
    "http://cdn2.img.example/pictures/velmora/hires/velmora.147.jpg",                      // 147
    "http://www.pix.example/velmora/pic148.jpg",                                           // 148
    "http://www.pix.example/pictures/velmora/hires/velmora-photo-149.jpg",                 // 149
    "https://secure.pix.example/velmora/portfolio/velmora-studio-150.jpg",                 // 150
    "http://media.fan.example/fans/velmora/collection/shot151.jpg",                        // 151
    "http://www.pix.example/pictures/velmora/hires/velmora_hq_152.jpg",                    // 152
    "http://gallery.velmora-fans.example/album/velmora/outdoor/shot153.jpg",               // 153
    "http://cdn2.img.example/album/velmora/outdoor/image154.jpg",                          // 154
    "http://archive.fan.example/pictures/velmora/hires/velmora_155.jpg",                   // 155
    "http://archive.fan.example/photos/velmora/portraits/velmora.156.jpg",                 // 156
    "http://gallery.velmora-fans.example/gallery/velmora/2001/vel157.jpg",                 // 157
    "http://cdn2.img.example/album/velmora/outdoor/velmora_158.jpg",                       // 158
    "http://members.fan.example/gallery/velmora/2001/velmora.159.jpg",                     // 159
    "http://images.pix.example/pics/velmora/vel160.jpg",                                   // 160
    "http://pictures.velmora.example/gallery/velmora/2001/pic161.jpg",                     // 161
    "http://www.pix.example/velmora/shot162.jpg",                                          // 162
    "http://pictures.velmora.example/uploads/velmora/set4/velmora163.jpg",                 // 163
    "http://images.pix.example/img/shot164.jpg",                                           // 164
    "http://cdn2.img.example/fans/velmora/collection/velmora-photo-165.jpg",               // 165
    "http://images.pix.example/img/velmora-photo-166.jpg",                                 // 166
    "http://photos.img.example/uploads/velmora/set4/velmora_167.jpg",                      // 167
    "http://gallery.velmora-fans.example/pictures/velmora/hires/velmora_hq_168.jpg",       // 168
    "http://www.pix.example/album/velmora/outdoor/velmora169.jpg",                         // 169
    "http://members.fan.example/fans/velmora/collection/image170.jpg",                     // 170
    "http://photos.img.example/velmora/velmora.171.jpg",                                   // 171
    "http://pictures.velmora.example/images/people/velmora/velmora.172.jpg",               // 172
    "http://gallery.velmora-fans.example/img/portrait173.jpg",                             // 173
    "http://cdn2.img.example/images/people/velmora/image174.jpg",                          // 174
    "http://images.pix.example/pics/velmora/vel175.jpg",                                   // 175
    "http://members.fan.example/fans/velmora/collection/image176.jpg",                     // 176
    "http://archive.fan.example/collections/people/actresses/velmora/Velmora%20Photo%20Archive/1999/summer/"
    "outdoor/high-resolution/velmora_177.jpg",                                      // 177
    "http://media.fan.example/gallery/velmora/2001/image178.jpg",                   // 178
    "http://www.pix.example/pictures/velmora/hires/velmora179.jpg",                 // 179
    "http://pictures.velmora.example/fans/velmora/collection/vel180.jpg",           // 180
    "http://gallery.velmora-fans.example/gallery/velmora/2001/velmora.181.jpg",     // 181
    "http://gallery.velmora-fans.example/gallery/velmora/2001/velmora_182.jpg",     // 182
    "http://www.pix.example/uploads/velmora/set4/image183.jpg",                     // 183
    "http://media.fan.example/pictures/velmora/display/large",                      // 184
    "http://media.fan.example/velmora/image185.jpg",                                // 185
    "http://archive.fan.example/pictures/velmora/hires/velmora.186.jpg",            // 186
    "http://pictures.velmora.example/img/velmora-photo-187.jpg",                    // 187
    "http://images.pix.example/pics/velmora/velmora188.jpg",                        // 188
    "http://media.fan.example/gallery/velmora/2001/shot189.jpg",                    // 189
    "http://archive.fan.example/img/image190.jpg",                                  // 190
    "http://photos.img.example/pics/velmora/velmora191.jpg",                        // 191
    "http://archive.fan.example/pictures/velmora/hires/portrait192.jpg",            // 192
    "http://static.photos.example/photos/velmora/portraits/pic193.jpg",             // 193
    "http://images.pix.example/pictures/velmora/hires/shot194.jpg",                 // 194
    "http://cdn2.img.example/fans/velmora/collection/velmora.195.jpg",              // 195
    "http://media.fan.example/album/velmora/outdoor/velmora_hq_196.jpg",            // 196
    "http://members.fan.example/pics/velmora/portrait197.jpg",                      // 197
    "http://photos.img.example/images/people/velmora/velmora_hq_198.jpg",           // 198
    "http://images.pix.example/pics/velmora/vel160.jpg",                            // 199
    "http://www.pix.example/fans/velmora/collection/image200.jpg",                  // 200
    "http://static.photos.example/photos/velmora/portraits/velmora_hq_201.jpg",     // 201
    "http://gallery.velmora-fans.example/img/pic202.jpg",                           // 202
    "http://gallery.velmora-fans.example/get.cgi?album=beach&img=velmora_203.jpg",  // 203
    "http://members.fan.example/pics/velmora/velmora204.jpg",                       // 204
    "http://archive.fan.example/img/velmora.205.jpg",                               // 205
    "http://members.fan.example/pics/velmora/shot206.jpg",                          // 206
    "http://www.pix.example/uploads/velmora/set4/portrait207.jpg",                  // 207
    "http://static.photos.example/pictures/velmora/hires/velmora_208.jpg",          // 208
    "http://photos.img.example/velmora/shot209.jpg",                                // 209
    "http://cdn2.img.example/scans/velmora%20hq/velmora_210.jpg",                   // 210
    "http://www.pix.example/fans/velmora/collection/pic211.jpg",                    // 211
    "http://photos.img.example/images/people/velmora/velmora-photo-212.jpg",        // 212
    "http://photos.img.example/images/people/velmora/portrait213.jpg",              // 213
    "http://photos.img.example/photos/velmora/portraits/velmora214.jpg",            // 214
    "http://pictures.velmora.example/gallery/velmora/2001/velmora.215.jpg",         // 215
    "http://pictures.velmora.example/velmora/velmora_216.jpg",                      // 216
    "http://archive.fan.example/pictures/velmora/hires/portrait217.jpg",            // 217
    "http://members.fan.example/gallery/velmora/2001/shot218.jpg",                  // 218
};
// Ties the table's length to kPictureCount, which the code below uses both as the bound for
// lookups and as the point where the show wraps. With a count larger than the table, a lookup
// could read past the array; with a smaller one, the last entries would never be reached. The
// check also catches a comma lost between two entries: the compiler joins neighbouring string
// literals, so the table would come out one short. Entry 177 relies on that joining on purpose,
// being one address written over two lines. Repeated addresses count once for each index, so 9 and
// 71 are two entries, as are 160 and 199. The order is not checked. A change of length also moves
// the worker's pauses, since PassWait measures its pass by the same constant.
static_assert(std::size(kPictureAddresses) == kPictureCount);

}  // namespace

// Takes the 1-based index that the worker carries and posts with WM_PICTURE_READY. The valid range
// is 1 to kPictureCount, which is 218 with the table above. An index outside it is not wrapped
// round to a valid one; wrapping is left to NextPictureIndex. The result is never null and points
// to a string literal, so it stays valid as long as the process runs, and the caller must neither
// free it nor write to it.
const char* PictureAddressAt(int nIndex) {
  // One unsigned comparison rejects both sides: index 0 and below wrap round to huge values.
  const std::uint32_t slot = static_cast<std::uint32_t>(nIndex) - 1u;
  // Index 0 gives slot 4294967295 and index -1 gives 4294967294, both far above the count; index
  // 219 gives slot 218, the first one past the end. The order of the conversion and the
  // subtraction matters: unsigned arithmetic wraps by definition, whereas taking 1 from the
  // smallest int while still signed would overflow. That smallest int becomes 2147483648, then
  // slot 2147483647, and is turned away like the others.
  if (slot >= static_cast<std::uint32_t>(kPictureCount)) return "";
  // From here slot lies between 0 and 217, so the access stays inside the array. Index 1 reads
  // slot 0, index 177 reads slot 176 and gets its two-line address as one string, and index 218
  // reads slot 217, the last.
  return kPictureAddresses[slot];
}

// Gives the index to try after nIndex, going round at the end: 217 gives 218, and 218 gives 1.
// From a valid index the result is always valid, so repeated calls visit every entry once before
// one comes again. A worker that starts at 200 and keeps failing tries 200 to 218 and then 1 to
// 199, which makes 218 attempts. An index above the table goes straight to 1, and so does 0, but a
// lower one only moves up by one: -5 gives -4, still outside the table. The worker calls this only
// when an attempt has failed; after a success it keeps the index, because that is the one it
// reports to the view.
int NextPictureIndex(int nIndex) {
  // Compared before adding, so the largest int moves on to 1 instead of overflowing.
  return nIndex >= kPictureCount ? 1 : nIndex + 1;
}
