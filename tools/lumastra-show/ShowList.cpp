#include "tools/lumastra-show/ShowList.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>

#include "tools/lumastra-show/Children.h"
#include "tools/lumastra-show/ProgramFiles.h"

namespace show {
namespace {

namespace fs = std::filesystem;

// How long xdg-user-dir may take to name the pictures folder before ~/Pictures is taken instead.
constexpr auto kHelperDeadline = std::chrono::seconds(2);

// The pictures folder as the desktop names it: `xdg-user-dir PICTURES`, which answers the home
// folder itself when none is set; then ~/Pictures.
std::string PicturesFolder(int signals, int& stopSignal) {
  const std::string home = HomeFolder();
  const std::string tool = FindInPath("xdg-user-dir");
  std::string answer =
      tool.empty() ? std::string() : HelperAnswer({tool, "PICTURES"}, signals, kHelperDeadline, stopSignal);
  std::error_code ec;
  if (answer.empty() || fs::equivalent(answer, home, ec)) answer = home + "/Pictures";
  return answer;
}

// The paths of the list on standard input, read to its end.
std::vector<std::string> ReadList(bool null, int signals, int& stopSignal) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got =
        ReadBefore(STDIN_FILENO, signals, Clock::time_point::max(), buffer, sizeof buffer, stopSignal);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> paths;
  const char separator = null ? '\0' : '\n';
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// Adds one walked root's pictures under their mirror names.
void AddPictures(ShowList& list, const ShowRoot& root, const mirror::WalkResult& walk) {
  const auto name = [&](const std::string& relative) {
    return root.folder ? (root.path == "/" ? "" : root.path) + "/" + relative : root.path;
  };
  for (const mirror::PictureEntry& p : walk.pictures) list.pictures.emplace(name(p.relative), p.kind);
  for (const mirror::LeftOutFile& f : walk.leftOut) list.leftOut.insert(name(f.relative));
}

// Without paths: the pictures folder when it holds pictures, else the mirror's samples.
void AddPicturesFolder(ShowList& list, int signals, int& stopSignal) {
  const std::string pictures = PicturesFolder(signals, stopSignal);
  if (stopSignal) return;
  try {
    const mirror::PictureRoot root(pictures);
    const mirror::WalkResult walk = mirror::Walk(root, 0);
    if (!walk.pictures.empty()) {
      list.summaries.push_back(mirror::Summary(root, walk));
      list.roots.push_back({NormalPath(pictures), root.IsFolder()});
      AddPictures(list, list.roots.back(), walk);
    }
  } catch (const std::exception&) {
  }
  if (list.roots.empty())
    list.summaries.push_back("no pictures in " + pictures + "; showing the picture mirror's sample pictures");
}

// The paths of the command line: each must hold a picture, else the run ends (exit 2).
void AddGiven(ShowList& list, const std::vector<std::string>& given, int signals, int& stopSignal) {
  for (const std::string& path : given) {
    try {
      const mirror::PictureRoot root(path);
      const mirror::WalkResult walk = mirror::Walk(root, 0);
      if (walk.pictures.empty()) {
        list.exit = 2;
        list.error = mirror::Summary(root, walk);
        return;
      }
      list.summaries.push_back(mirror::Summary(root, walk));
      list.roots.push_back({NormalPath(path), root.IsFolder()});
      AddPictures(list, list.roots.back(), walk);
    } catch (const std::exception& e) {
      list.exit = 2;
      list.error = e.what();
      return;
    }
    if ((stopSignal = StopSignal(signals)) != 0) return;
  }
}

// With a list from another program, which may name anything: what holds no picture is left out,
// and the paths as a whole get one line. They reach the mirror as a list, in order.
void AddListed(ShowList& list, const std::vector<std::string>& given, int signals, int& stopSignal) {
  list.throughListFd = true;
  mirror::WalkResult all;
  std::unique_ptr<mirror::PictureRoot> named;  // one root to name the line by
  for (const std::string& path : given) {
    try {
      auto root = std::make_unique<mirror::PictureRoot>(path);
      const mirror::WalkResult walk = mirror::Walk(*root, 0);
      all.leftOut.insert(all.leftOut.end(), walk.leftOut.begin(), walk.leftOut.end());
      if (!walk.pictures.empty()) {
        list.roots.push_back({NormalPath(path), root->IsFolder()});
        AddPictures(list, list.roots.back(), walk);
        all.pictures.insert(all.pictures.end(), walk.pictures.begin(), walk.pictures.end());
      }
      if (!named) named = std::move(root);
    } catch (const std::exception&) {
      all.leftOut.push_back({path, mirror::LeftOutReason::Unreadable});
    }
    if ((stopSignal = StopSignal(signals)) != 0) return;
  }
  // The walk's own line, under the list's name.
  const std::string name = "the list on standard input";
  const std::string line =
      named ? name + mirror::Summary(*named, all).substr(named->Path().size()) : name + ": no pictures";
  if (all.pictures.empty()) {
    list.exit = 2;
    list.error = line;
    return;
  }
  list.summaries.push_back(line);
}

}  // namespace

std::string NormalPath(const std::string& path) {
  std::error_code ec;
  std::string normal = fs::absolute(path, ec).lexically_normal().string();
  if (ec) normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

ShowList MakeShowList(const Options& options, int signals, int& stopSignal) {
  ShowList list;
  std::vector<std::string> given;
  for (const std::string& path : options.paths) {
    if (path != "-") {
      given.push_back(path);
      continue;
    }
    for (std::string& listed : ReadList(options.null, signals, stopSignal))
      given.push_back(std::move(listed));
    if (stopSignal) return list;
  }
  if (options.listOnStdin) {
    AddListed(list, given, signals, stopSignal);
  } else if (given.empty()) {
    AddPicturesFolder(list, signals, stopSignal);
  } else {
    AddGiven(list, given, signals, stopSignal);
  }
  if (stopSignal || list.exit || options.startAt.empty()) return list;
  list.startAt = NormalPath(options.startAt);
  if (!list.pictures.count(list.startAt)) {
    list.exit = 2;
    list.error = options.startAt + " is not among the pictures to show";
  }
  return list;
}

}  // namespace show
