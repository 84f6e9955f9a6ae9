// The block cache under every file of the program.
#include "audio/buffered_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/os/shell_link.h"

// ---- FileBlock --------------------------------------------------------------------------

FileBlock::FileBlock() : m_data(new uint8_t[kBlockBytes]) {}

// Growing m_blocks moves its blocks, which hands over the buffer instead of copying it. The source
// keeps its numbers but is left with a null m_data, so afterwards it may only be destroyed or
// assigned to.
FileBlock::FileBlock(FileBlock&& other) noexcept
    : m_number(other.m_number),
      m_offset(other.m_offset),
      m_length(other.m_length),
      m_dirty(other.m_dirty),
      m_data(std::move(other.m_data)),
      m_dirtyFrom(other.m_dirtyFrom),
      m_dirtyTo(other.m_dirtyTo) {}

FileBlock& FileBlock::operator=(FileBlock&& other) noexcept {
    m_number = other.m_number;
    m_offset = other.m_offset;
    m_length = other.m_length;
    m_dirty = other.m_dirty;
    m_data = std::move(other.m_data);
    m_dirtyFrom = other.m_dirtyFrom;
    m_dirtyTo = other.m_dirtyTo;
    return *this;
}

FileBlock::~FileBlock() = default;

// ---- FileCursor -------------------------------------------------------------------------

void FileCursor::PlaceInBlock() {
    // The mask works because kBlockBytes is a power of two. Position 300000 gives block 2 and
    // offset 300000 - 262144 = 37856.
    m_block = m_pos >> kBlockShift;
    m_offsetInBlock = static_cast<int32_t>(m_pos & (kBlockBytes - 1));
}

// The target is worked out and checked before m_pos is touched, so a refused move changes nothing:
// from position 100, offset -150 with origin 1 gives -50 and returns -1. There is no upper check;
// a position past the end is accepted.
int64_t FileCursor::Seek(int64_t offset, int origin) {
    int64_t target = offset;
    if (origin == 1) {
        // A sum beyond the 64-bit range counts as negative, like any other bad target.
        if (__builtin_add_overflow(m_pos, offset, &target)) {
            return -1;
        }
    }
    if (target < 0) {
        return -1;
    }
    m_pos = target;
    PlaceInBlock();
    return target;
}

int FileCursor::Read(int count, void* destination) {
    if (m_file == nullptr || m_file->m_openMode == 0) {
        return -1;
    }
    if (count < 1) {
        return 0;
    }
    // The loop below advances m_pos but not m_offsetInBlock, and a read that ends exactly on a
    // block boundary leaves m_block at the old block. Both are therefore derived afresh from m_pos
    // on each call.
    PlaceInBlock();
    uint8_t* out = static_cast<uint8_t*>(destination);
    int total = 0;
    for (;;) {
        FileBlock* block = m_file->GetBlock(m_block);
        if (block == nullptr || block->m_length == 0) {
            break;
        }
        // Limited by the valid bytes, not by the block size. Reading 1000 bytes at 131000 takes 72
        // from a full block 0, then 928 from block 1. After a seek past the end the difference is
        // zero or negative, which ends the read.
        int k = std::min(count - total, block->m_length - m_offsetInBlock);
        if (k <= 0) {
            break;
        }
        std::memcpy(out + total, block->m_data.get() + m_offsetInBlock, k);
        m_pos += k;
        total += k;
        if (total == count) {
            break;
        }
        // A block that ends short of kBlockBytes is the end of the file: the next block is
        // empty, and GetBlock finds that out.
        ++m_block;
        m_offsetInBlock = 0;
    }
    return total;
}

int FileCursor::Write(int count, const void* source) {
    if (m_file == nullptr || m_file->m_openMode == 0) {
        return -1;
    }
    if (count < 1) {
        return 0;
    }
    PlaceInBlock();
    const uint8_t* in = static_cast<const uint8_t*>(source);
    int written = 0;
    for (;;) {
        // The block is fetched even when it will be wholly overwritten, and the pointer is good
        // only until the next GetBlock, which may move or reuse blocks. On -2, m_pos already
        // stands past the bytes copied by earlier rounds.
        FileBlock* block = m_file->GetBlock(m_block);
        if (block == nullptr) {
            return -2;
        }
        int k = std::min(count - written, kBlockBytes - m_offsetInBlock);
        int from = m_offsetInBlock;
        if (from > block->m_length) {
            // Bytes between the valid end and a write that starts beyond it read as zeros,
            // as a hole in the file does.
            std::memset(block->m_data.get() + block->m_length, 0, from - block->m_length);
            from = block->m_length;
        }
        std::memcpy(block->m_data.get() + m_offsetInBlock, in + written, k);
        block->m_length = std::max(block->m_length, m_offsetInBlock + k);
        // One range covers all changes, so two separate writes also take in the bytes between
        // them, which match the file anyway. With m_length 100, ten bytes written at 150 zero 100
        // to 149 and make [100, 160) dirty.
        if (block->m_dirty) {
            block->m_dirtyFrom = std::min(block->m_dirtyFrom, from);
            block->m_dirtyTo = std::max(block->m_dirtyTo, m_offsetInBlock + k);
        } else {
            block->m_dirtyFrom = from;
            block->m_dirtyTo = m_offsetInBlock + k;
        }
        block->m_dirty = 1;
        m_pos += k;
        written += k;
        if (written == count) {
            return count;
        }
        ++m_block;
        m_offsetInBlock = 0;
    }
}

// ---- BufferedFile -----------------------------------------------------------------------

BufferedFile::~BufferedFile() {
    // The result is lost here; an owner that must know whether the last bytes were written calls
    // CloseFile first.
    CloseFile();
}

int BufferedFile::Open(std::string& path, plat::OpenMode mode, int32_t openMode) {
    // Callers close first; should one not, its cached bytes still reach its file.
    CloseFile();
    path = ResolveShortcutPath(path);
    return Adopt(plat::FileOpen(path.c_str(), mode), openMode);
}

int BufferedFile::Adopt(plat::FileHandle handle, int32_t openMode) {
    if (handle == plat::kNoFile) {
        return 0;
    }
    // The cache and cursor 0 are built before any other member changes, so running out of memory
    // leaves the object closed. The handle already belongs to this object and is closed here;
    // errno is set after that, since closing may alter it.
    try {
        m_blocks.clear();
        m_blocks.emplace_back();
        m_cursors.clear();
        m_cursors.emplace_back();
    } catch (const std::bad_alloc&) {
        m_blocks.clear();
        m_cursors.clear();
        plat::FileClose(handle);
        errno = ENOMEM;
        return 0;
    }
    m_handle = handle;
    m_blockCount = 1;
    m_cursorCount = 1;
    m_cursors[0].m_file = this;
    m_cursors[0].Seek(0, 0);
    m_openMode = openMode;
    m_ioError = 0;
    return 1;
}

int BufferedFile::OpenExisting(std::string& path, int mode) {
    // m_openMode becomes 1 for either mode, so it does not tell whether the file may be written.
    return Open(path, mode == 1 ? plat::OpenMode::ReadWriteExisting : plat::OpenMode::ReadExisting,
                1);
}

int BufferedFile::CreateNew(std::string& path) {
    return Open(path, plat::OpenMode::CreateAlways, 2);
}

int BufferedFile::CreateNewHost(const std::string& hostPath) {
    // This must come before the file is created: if the object still had the same file open, a
    // later flush would put old bytes into the emptied file.
    CloseFile();
    return Adopt(plat::FileOpenHost(hostPath.c_str(), plat::OpenMode::CreateAlways), 2);
}

// Callers get an index because adding a cursor may move the others in memory, which would break a
// kept pointer or reference.
int BufferedFile::AddCursor() {
    try {
        m_cursors.emplace_back();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    FileCursor& cursor = m_cursors.back();
    cursor.m_file = this;
    cursor.Seek(0, 0);
    ++m_cursorCount;
    return m_cursorCount - 1;
}

// Writes the changed bytes of a dirty block back; 1 when they all went.
int BufferedFile::WriteBack(FileBlock& block) {
    int32_t from = std::min(block.m_dirtyFrom, block.m_length);
    int32_t to = std::min(block.m_dirtyTo, block.m_length);
    if (to > from) {
        // Offsets reach the system as 32 bits with a zero high part (files below 4 GiB).
        uint32_t offset = static_cast<uint32_t>(block.m_offset + from);
        uint32_t done = 0;
        if (!plat::FileSeek(m_handle, offset)) {
            return 0;
        }
        bool ok = plat::FileWrite(m_handle, block.m_data.get() + from,
                                  static_cast<uint32_t>(to - from), &done);
        if (!ok || done < static_cast<uint32_t>(to - from)) {
            // What went is on disk; the rest stays dirty.
            block.m_dirtyFrom = from + static_cast<int32_t>(done);
            return 0;
        }
    }
    block.m_dirty = 0;
    block.m_dirtyFrom = block.m_dirtyTo = 0;
    return 1;
}

FileBlock* BufferedFile::GetBlock(int64_t number) {
    // Offsets reach the system as 32 bits: blocks at or beyond 4 GiB cannot be addressed.
    if (number < 0 || number >= kBlocksBelow4GiB) {
        return nullptr;
    }
    for (int64_t i = m_blockCount - 1; i >= 0; --i) {
        if (m_blocks[i].m_number == number) {
            return &m_blocks[i];
        }
    }
    // A block may be reused when no cursor's m_block names it. Cursors step m_block before asking
    // for the next block, so the one just left is free, and a single cursor reading forward keeps
    // reusing one block. Only when every block is in use does the cache grow.
    FileBlock* chosen = nullptr;
    for (int64_t i = 0; i < m_blockCount && chosen == nullptr; ++i) {
        bool inUse = false;
        for (int32_t c = 0; c < m_cursorCount && !inUse; ++c) {
            inUse = m_cursors[c].m_block == m_blocks[i].m_number;
        }
        if (!inUse) {
            chosen = &m_blocks[i];
        }
    }
    if (chosen == nullptr) {
        try {
            m_blocks.emplace_back();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        ++m_blockCount;
        chosen = &m_blocks.back();
    }
    // The old bytes must go out before the block is renumbered, because m_offset still says where
    // they belong. If that fails, the block keeps its number and its dirty range, and the request
    // is refused.
    if (chosen->m_dirty && !WriteBack(*chosen)) {
        m_ioError = errno;
        return nullptr;
    }
    chosen->m_number = number;
    chosen->m_offset = number * kBlockBytes;
    chosen->m_length = 0;
    uint32_t got = 0;
    if (!plat::FileSeek(m_handle, static_cast<uint32_t>(chosen->m_offset)) ||
        !plat::FileRead(m_handle, chosen->m_data.get(), kBlockBytes, &got)) {
        // Not loaded: the next request for this number must try again, not find it empty
        // or take what came before the failure for the whole block.
        m_ioError = errno;
        chosen->m_number = -1;
        chosen->m_offset = -1;
        return nullptr;
    }
    // Fewer bytes than kBlockBytes, or none, is still a success. An empty block ends a Read, while
    // Write fills it to extend the file.
    chosen->m_length = static_cast<int32_t>(got);
    return chosen;
}

// Bytes that are still only in the cache are not counted until Flush has written them.
int64_t BufferedFile::FileLength() const {
    if (m_openMode == 0) {
        errno = EBADF;
        return -1;
    }
    return plat::FileLength64(m_handle);
}

// Written blocks stay cached and become clean. The first failure ends the loop, and the blocks not
// yet reached keep their dirty marks.
int BufferedFile::Flush() {
    for (int64_t i = m_blockCount - 1; i >= 0; --i) {
        if (m_blocks[i].m_dirty && !WriteBack(m_blocks[i])) {
            return 0;
        }
    }
    return 1;
}

int BufferedFile::WriteThrough(int64_t offset, const void* bytes, int count) {
    // The first and last byte must fall in the same block: 4 bytes at 131070 would touch blocks 0
    // and 1 and are refused.
    if (m_openMode == 0 || offset < 0 || count < 1 ||
        (offset >> kBlockShift) != ((offset + count - 1) >> kBlockShift) ||
        offset + count > (kBlocksBelow4GiB << kBlockShift)) {
        return 0;
    }
    const int64_t number = offset >> kBlockShift;
    const int32_t at = static_cast<int32_t>(offset & (kBlockBytes - 1));
    for (int64_t i = 0; i < m_blockCount; ++i) {
        FileBlock& block = m_blocks[i];
        if (block.m_number == number) {
            if (at > block.m_length) {
                return 0;  // would leave a hole the cache does not know of
            }
            // The cached copy has to change too: if these bytes lie inside the block's dirty
            // range, a later write-back would otherwise put the old ones back over them.
            std::memcpy(block.m_data.get() + at, bytes, count);
            block.m_length = std::max(block.m_length, at + count);
        }
    }
    uint32_t done = 0;
    // Offsets reach the system as 32 bits with a zero high part (files below 4 GiB).
    return plat::FileSeek(m_handle, static_cast<uint32_t>(offset)) &&
           plat::FileWrite(m_handle, bytes, static_cast<uint32_t>(count), &done) &&
           done == static_cast<uint32_t>(count);
}

// Closing a closed file does nothing and returns 1, so Open, Adopt's callers and the destructor
// can call this freely. Flush must run while the blocks and the handle still exist. Its failure
// does not stop the close; it only makes the result 0.
int BufferedFile::CloseFile() {
    if (m_openMode == 0) {
        return 1;
    }
    int result = Flush();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_blockCount = 0;
    m_cursors.clear();
    m_cursors.shrink_to_fit();
    m_cursorCount = 0;
    if (!plat::FileClose(m_handle)) {
        result = 0;
    }
    m_handle = plat::kNoFile;
    m_openMode = 0;
    return result;
}

// ---- Shortcuts --------------------------------------------------------------------------

std::string ResolveShortcutPath(const std::string& path) {
    std::string tail = path.size() > 4 ? path.substr(path.size() - 4) : path;
    // Only the copied tail is lowered; the path keeps its case. The cast matters because tolower
    // is undefined for negative char values other than EOF.
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (tail != ".lnk") {
        return path;
    }
    return plat::ReadShellLink(path);
}
