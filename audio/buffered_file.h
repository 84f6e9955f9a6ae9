// A file read and written through numbered cursors over a small cache of 131072-byte
// blocks. Waveform_ is built on it; on its own it tells whether a file can be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/files.h"

class BufferedFile;

// Block size in bytes (2^17) and the shift that turns a byte position into a block number.
inline constexpr int kBlockBytes = 131072;
inline constexpr int kBlockShift = 17;
// Blocks that lie below 4 GiB, the largest file the layer serves.
inline constexpr int64_t kBlocksBelow4GiB = int64_t{1} << (32 - kBlockShift);

// One cached block of the file.
class FileBlock {
  public:
    FileBlock();
    FileBlock(FileBlock&& other) noexcept;
    FileBlock& operator=(FileBlock&& other) noexcept;
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;
    virtual ~FileBlock();

    int64_t m_number = -1;  // block number; -1 until first loaded
    int64_t m_offset = -1;  // file offset in bytes, m_number * kBlockBytes; -1 until loaded
    int32_t m_length = 0;   // bytes at the start of m_data that are valid
    int32_t m_dirty = 0;    // 1 when m_data holds bytes not yet written back
    std::unique_ptr<uint8_t[]> m_data;  // kBlockBytes bytes

    // While m_dirty is set, bytes [m_dirtyFrom, m_dirtyTo) of m_data are the only ones that
    // may differ from the file, so a write-back writes only those.
    int32_t m_dirtyFrom = 0;
    int32_t m_dirtyTo = 0;
};

// A byte position in the file; each cursor keeps its own.
class FileCursor {
  public:
    FileCursor() = default;
    virtual ~FileCursor() = default;

    // Moves to `offset` bytes from the start (origin other than 1) or from the current
    // position (origin 1). Returns the new position, or -1 (position unchanged) when the
    // result would be negative.
    int64_t Seek(int64_t offset, int origin);
    // Copies up to `count` bytes from the file at the position; returns the bytes copied
    // (short at the end of the file or when a block cannot be loaded), -1 when the file is
    // closed, 0 when `count` < 1.
    int Read(int count, void* destination);
    // Copies `count` bytes into the cache at the position; returns `count`, -1 when the file
    // is closed, 0 when `count` < 1, -2 when a block cannot be obtained.
    int Write(int count, const void* source);

    BufferedFile* m_file = nullptr;  // the owner, not owned
    int64_t m_pos = 0;               // byte position
    int64_t m_block = 0;             // m_pos >> 17
    int32_t m_offsetInBlock = 0;     // m_pos & 0x1FFFF

  private:
    // Derives m_block and m_offsetInBlock from m_pos.
    void PlaceInBlock();
};

class BufferedFile {
  public:
    BufferedFile() = default;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    virtual ~BufferedFile();

    // Replaces `path` by ResolveShortcutPath(path), then opens the existing file: reading and
    // writing when `mode` is 1, reading only otherwise. 1 on success, 0 on failure (errno
    // tells why). Expects a closed object.
    int OpenExisting(std::string& path, int mode);
    // The same for a new file, created or truncated to 0 bytes, for reading and writing.
    int CreateNew(std::string& path);
    // CreateNew of a file named in host form (no shortcut is resolved).
    int CreateNewHost(const std::string& hostPath);
    // Appends a cursor at position 0; returns its index (-1 when out of memory).
    int AddCursor();
    // The cached block `number`, loaded or reused as the cache rules say; null on failure
    // (the write-back, the seek or the read refused by the system: m_ioError holds errno).
    // A block whose read failed is not kept, so the next request tries again.
    FileBlock* GetBlock(int64_t number);
    // Length in bytes of the open file as the system has it, -1 with errno on failure.
    int64_t FileLength() const;
    // Writes every dirty block back; 1 when all went.
    int Flush();
    // Writes `count` bytes at `offset` straight to the file, and into the cached block that
    // holds them (which stays as dirty or clean as it was), so that a few bytes far from
    // the cached changes go as a range of their own. The bytes must lie in one block that
    // is already cached or beyond what is cached. 1 when all went.
    int WriteThrough(int64_t offset, const void* bytes, int count);
    // Flushes, frees the cache and the cursors, closes the handle; 1 on full success.
    int CloseFile();

    plat::FileHandle m_handle = plat::kNoFile;
    int64_t m_blockCount = 0;
    std::vector<FileBlock> m_blocks;
    int32_t m_openMode = 0;  // 0 closed, 1 opened by OpenExisting, 2 created by CreateNew
    int32_t m_cursorCount = 0;
    std::vector<FileCursor> m_cursors;

    // errno of the last block that could not be loaded or written back (0 when none has
    // failed since the file was opened). A read that comes back short because of such a
    // failure is told from the end of the file by it.
    int32_t m_ioError = 0;

  private:
    int Open(std::string& path, plat::OpenMode mode, int32_t openMode);
    // Takes `handle` (kNoFile: the open failed, 0) with a fresh cache and cursor 0.
    int Adopt(plat::FileHandle handle, int32_t openMode);
    int WriteBack(FileBlock& block);
};

// The target of the shortcut when `path` ends in ".lnk" (any case), otherwise `path`
// itself; "" for a shortcut that cannot be read.
std::string ResolveShortcutPath(const std::string& path);
