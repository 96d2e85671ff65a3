#include "tools/lumastra-show/ResumeState.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "tools/lumastra-show/Children.h"
#include "tools/lumastra-show/PathHash.h"
#include "tools/lumastra-show/ProgramFiles.h"
#include "tools/picture-mirror/ShowProtocol.h"

namespace show {
namespace {

// A picture's path, bounded as a path is; what is longer is not ours.
constexpr std::size_t kLongestRecord = 65536;

}  // namespace

ResumeState::ResumeState(const std::vector<std::string>& roots) {
  if (roots.empty()) return;
  std::string key;
  for (const std::string& root : roots) key += root + '\0';
  m_folder = StateHome() + "/lumastra";
  // The file's first line names the paths themselves, so that a collision never resumes another show.
  m_file = m_folder + "/show-" + PathHash(key);
  m_key = mirror::EncodeField(key);
}

std::string ResumeState::Last() const {
  if (m_file.empty()) return {};
  const int fd = ::open(m_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t got;
  while (text.size() <= 2 * kLongestRecord && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const std::size_t first = text.find('\n');
  if (first == std::string::npos || text.compare(0, first, m_key) != 0) return {};
  const std::size_t second = text.find('\n', first + 1);
  if (second == std::string::npos) return {};
  return mirror::DecodeField(text.substr(first + 1, second - first - 1));
}

bool ResumeState::Record(const std::string& picture) const {
  if (m_file.empty() || picture.size() > kLongestRecord) return false;
  // The state folder and ours in it, as the XDG layout has them: the person's alone.
  for (const std::string& folder : {StateHome(), m_folder}) {
    std::size_t pos = 0;
    while ((pos = folder.find('/', pos + 1)) != std::string::npos)
      ::mkdir(folder.substr(0, pos).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
  }
  std::string temp = m_file + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  const bool written = WriteAll(fd, m_key + "\n" + mirror::EncodeField(picture) + "\n");
  ::close(fd);
  if (!written || ::rename(temp.c_str(), m_file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace show
