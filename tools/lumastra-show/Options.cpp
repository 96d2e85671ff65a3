#include "tools/lumastra-show/Options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "tools/picture-mirror/ShowProtocol.h"

namespace show {
namespace {

constexpr const char* kUsage =
    "usage: lumastra-show [PATH...]\n"
    "   or: lumastra-show [--delay SECONDS] [--shuffle] [--start-at FILE | --resume] [--null] [PATH|-]...\n"
    "Shows pictures full screen with lumastra, one after the other, again and again. Each PATH is a\n"
    "folder (its pictures and those of its subfolders, in natural order: img2 before img10) or a\n"
    "picture file, shown in the order given. Pictures: JPEG, PNG, WebP, GIF, TIFF, BMP, HEIC/HEIF,\n"
    "AVIF, JPEG XL, turned upright by their orientation. Hidden files are left out.\n"
    "Without PATH: the pictures folder (xdg-user-dir PICTURES, else ~/Pictures) when it holds\n"
    "pictures, else the picture mirror's own sample pictures.\n"
    "  -                   read further paths from standard input, one a line\n"
    "  --null              ... separated by NUL bytes instead (find -print0)\n"
    "  --delay SECONDS     show each picture at least this long (fractions allowed; the show's\n"
    "                      own pace, 1 s at start, is the shortest)\n"
    "  --shuffle           a new random order on every round, each picture once a round\n"
    "  --start-at FILE     begin with this picture file of the paths\n"
    "  --resume            begin after the picture last shown for the same paths\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "On a session bus, the desktop's player controls (media keys, playerctl) pause, resume and go\n"
    "to the next or previous picture; each decides the picture the show asks for at its next tick.\n"
    "The pictures reach lumastra through the picture mirror, started on 127.0.0.1 for this run\n"
    "only: lumastra's http_proxy and https_proxy point at it with a secret of this run, and any\n"
    "request without that secret is refused. The mirror stops when lumastra ends.\n"
    "Exit code: lumastra's; 2 for a wrong command line or when nothing can be shown; 1 when a show\n"
    "is already running or the mirror ended.\n";

int Wrong(const std::string& why) {
  std::fprintf(stderr, "lumastra-show: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
  enum { kDelay = 1, kShuffle, kStartAt, kResume, kNull, kHelp, kVersion };
  static const option kLong[] = {{"delay", required_argument, nullptr, kDelay},
                                 {"shuffle", no_argument, nullptr, kShuffle},
                                 {"start-at", required_argument, nullptr, kStartAt},
                                 {"resume", no_argument, nullptr, kResume},
                                 {"null", no_argument, nullptr, kNull},
                                 {"help", no_argument, nullptr, kHelp},
                                 {"version", no_argument, nullptr, kVersion},
                                 {nullptr, 0, nullptr, 0}};
  Options options;
  ::opterr = 0;
  ::optind = 0;  // a fresh scan, also when called more than once
  for (int c; (c = ::getopt_long(argc, argv, "h", kLong, nullptr)) != -1;) {
    switch (c) {
      case kDelay:
        // The mirror's own rule, which it applies again.
        if (double seconds; !mirror::ParseDelay(::optarg, &seconds))
          return {std::nullopt,
                  Wrong(std::string("--delay wants seconds above 0 (at most a day), not ") + ::optarg)};
        options.delay = ::optarg;
        break;
      case kShuffle:
        options.shuffle = true;
        break;
      case kStartAt:
        options.startAt = ::optarg;
        break;
      case kResume:
        options.resume = true;
        break;
      case kNull:
        options.null = true;
        break;
      case 'h':
      case kHelp:
        std::fputs(kUsage, stdout);
        return {std::nullopt, 0};
      case kVersion:
        std::printf("lumastra-show %s\n", LUMASTRA_SHOW_VERSION);
        return {std::nullopt, 0};
      default:
        return {std::nullopt,
                Wrong(::optind > 1 && ::optind <= argc
                          ? std::string("unknown option or missing value: ") + argv[::optind - 1]
                          : std::string("wrong command line"))};
    }
  }
  for (int i = ::optind; i < argc; ++i) {
    options.paths.emplace_back(argv[i]);
    if (options.paths.back() == "-") options.listOnStdin = true;
  }
  if (!options.startAt.empty() && options.resume)
    return {std::nullopt, Wrong("--start-at and --resume each say where to begin: give one")};
  if (options.null && !options.listOnStdin)
    return {std::nullopt, Wrong("--null is for a list on standard input (-)")};
  return {options, 0};
}

}  // namespace show
