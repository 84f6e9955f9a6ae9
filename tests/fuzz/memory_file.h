// An in-memory file (memfd) that the file layer opens by its /proc path, so that fuzz
// inputs go through the same open, cache and header code as files on disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : m_fd(memfd_create(name, MFD_CLOEXEC)) {
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        // Z: is the host root, so the descriptor's /proc entry has a drive-form name.
        m_path = "Z:\\proc\\self\\fd\\" + std::to_string(m_fd);
        m_hostPath = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { close(m_fd); }

    // Replaces the content with `size` bytes.
    void Fill(const uint8_t* data, size_t size) {
        if (ftruncate(m_fd, 0) != 0 || (size > 0 && pwrite(m_fd, data, size, 0) != ssize_t(size))) {
            std::perror("memfd fill");
            std::abort();
        }
    }
    const std::string& path() const { return m_path; }  // drive form
    const std::string& hostPath() const { return m_hostPath; }

  private:
    int m_fd;
    std::string m_path;
    std::string m_hostPath;
};
