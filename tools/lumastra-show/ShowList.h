#pragma once
// What a run shows: the paths of the command line and of a list on standard input, each walked
// once here, so that a path without a picture ends the run before anything starts and the person
// learns what will be shown; or, without paths, the pictures folder, else the mirror's samples.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lumastra-show/Options.h"
#include "tools/picture-mirror/PictureWalk.h"

namespace show {

struct ShowRoot {
  std::string path;  // absolute and normalised: the mirror names its pictures below it
  bool folder = false;
};

struct ShowList {
  std::vector<ShowRoot> roots;  // empty: the mirror's sample pictures
  bool throughListFd = false;   // the roots go to the mirror as a list (a list came on stdin)
  std::vector<std::string> summaries;
  std::map<std::string, mirror::PictureKind> pictures;  // by path, as the mirror names them
  std::set<std::string> leftOut;  // what the walk left out, which the summary lines account for
  std::string startAt;            // normalised, when given
  int exit = 0;                   // not 0: end the run with this code, error says why
  std::string error;
};

// An absolute, normalised form of path (no trailing slash, no "." or ".." parts).
std::string NormalPath(const std::string& path);

// Walks what the options name. The list on standard input is read to its end first; a stop
// signal meanwhile ends the wait (stopSignal says which, and nothing is walked).
ShowList MakeShowList(const Options& options, int signals, int& stopSignal);

}  // namespace show
