#include "tools/picture-mirror/PictureSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

bool IsJpegName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".jpg") || endsWith(".jpeg");
}

}  // namespace

PictureSource::PictureSource(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && IsJpegName(it->path().filename().string()))
      m_files.push_back(it->path().string());
  }
  if (ec) throw std::runtime_error("cannot read folder " + folder + ": " + ec.message());
  if (m_files.empty()) throw std::runtime_error("no JPEG files (*.jpg, *.jpeg) in " + folder);
  std::sort(m_files.begin(), m_files.end());
}

const std::string& PictureSource::FileFor(int index) const {
  const auto n = static_cast<long long>(m_files.size());
  const long long slot = ((static_cast<long long>(index) - 1) % n + n) % n;
  return m_files[static_cast<std::size_t>(slot)];
}

std::shared_ptr<const std::string> PictureSource::PictureFor(int index) {
  if (!FromFolder()) return Generated(index);
  std::ifstream file(FileFor(index), std::ios::binary);
  auto bytes =
      std::make_shared<std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file.eof() && !file) return nullptr;
  return bytes;
}

std::shared_ptr<const std::string> PictureSource::Generated(int index) {
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_cache.find(index); it != m_cache.end()) return it->second;
  }
  // Encoding happens outside the lock; two threads racing for one index both encode, one keeps.
  auto picture = std::make_shared<const std::string>(EncodeSamplePicture(index));
  std::lock_guard lock(m_mutex);
  return m_cache.emplace(index, std::move(picture)).first->second;
}

}  // namespace mirror
