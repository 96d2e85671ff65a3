#pragma once
// A folder that changes under the show, for the mirror's tests and benchmarks. The files that
// cost a decoder much for their size are in HostilePictures.h.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/BoundedThread.h"

namespace hostile_files {

// One name of a folder swapped, a thousand times a second until destroyed, between a picture, a
// link to another picture, a FIFO, a link to nothing and a file no decoder reads (each made under
// a hidden name, then renamed over it).
class SwappedName {
 public:
  SwappedName(std::filesystem::path name, std::string picture, std::filesystem::path linked)
      : m_thread([this, name = std::move(name), picture = std::move(picture), linked = std::move(linked)] {
          const std::filesystem::path next = name.parent_path() / ".next";
          for (int step = 0; !m_done; ++step) {
            std::error_code ec;
            std::filesystem::remove(next, ec);
            switch (step % 5) {
              case 0:
                std::ofstream(next, std::ios::binary) << picture;
                break;
              case 1:
                std::filesystem::create_symlink(linked, next, ec);
                break;
              case 2:
                ::mkfifo(next.c_str(), 0600);
                break;
              case 3:
                std::filesystem::create_symlink(name.parent_path() / "nowhere.jpg", next, ec);
                break;
              default:
                std::ofstream(next, std::ios::binary) << "\xFF\xD8\xFF\xE0 broken " << step;
                break;
            }
            std::filesystem::rename(next, name, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~SwappedName() {
    m_done = true;
    m_thread.Join(std::chrono::seconds(60), "the name swapper");
  }
  SwappedName(const SwappedName&) = delete;
  SwappedName& operator=(const SwappedName&) = delete;

 private:
  std::atomic<bool> m_done{false};
  lumastra_test::BoundedThread m_thread;
};

}  // namespace hostile_files
