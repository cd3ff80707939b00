// Shared buffers of block transfers.
#include "service/wire/segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hrx::service {

namespace {
// Makes and maps shared memory files and reuses their mappings between transfers. A Segment owns
// one mapping and, until it is dropped, the descriptor. Both adopt() functions run examine() on a
// received descriptor before anything is mapped. SegmentCache takes finished segments through
// keep() and gives one back when the same file, known by device and inode, arrives again.
// loadCount() and storeBufferCount() pass the progress word at offset 4 between writer and reader.
constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
}

Segment::Segment(Segment&& other) noexcept
    : fd_(std::move(other.fd_)),
      data_(other.data_),
      size_(other.size_),
      dev_(other.dev_),
      ino_(other.ino_) {
    // The source must forget the mapping, or its destructor would unmap pages this object now
    // owns.
    other.data_ = nullptr;
    other.size_ = 0;
    other.dev_ = 0;
    other.ino_ = 0;
}

Segment& Segment::operator=(Segment&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        fd_ = std::move(other.fd_);
        data_ = other.data_;
        size_ = other.size_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.dev_ = 0;
        other.ino_ = 0;
    }
    return *this;
}

Segment::~Segment() {
    if (data_) munmap(data_, size_);
}

void Segment::detach() {
    if (!data_) return;
    // In one step, so that the range is never unmapped; should it fail, the file stays.
    if (mmap(data_, size_, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
             0) == MAP_FAILED)
        return;
    // data_ and size_ stay set, because the range is still mapped and the destructor must unmap
    // it. With ino_ at 0, neither sameFile() nor keep() accepts the segment again.
    fd_.reset();
    dev_ = 0;
    ino_ = 0;
}

Segment Segment::create(std::size_t size) {
    if (size < 8 || size > kMaxSegmentBytes) {
        errno = EINVAL;
        return {};
    }
    Fd fd(memfd_create("hrxsim-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return {};
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return {};
    // Sealing comes after ftruncate, which the grow seal would refuse. No write seal is set, so
    // the shared writable mapping below is allowed.
    if (fcntl(fd.get(), F_ADD_SEALS, kRequiredSeals) != 0) return {};
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) return {};
    return Segment(std::move(fd), static_cast<uint8_t*>(data), size);
}

namespace {

// Whether a peer's descriptor may be mapped as a segment: a memory file sealed against
// shrinking, of a size between `minimum` (and 8) and kMaxSegmentBytes. Its stat in `st`.
bool examine(int fd, std::size_t minimum, const char** why, struct stat* st) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // Seals are read before the size: once shrinking is sealed off, the size fstat reports can no
    // longer drop.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0) return refuse("not a memory file");
    if ((seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL))
        return refuse("a memory file that may still shrink");
    if (fstat(fd, st) != 0 || st->st_size < 0) return refuse("cannot examine it");
    const auto size = static_cast<uint64_t>(st->st_size);
    if (size < 8 || size < minimum) return refuse("smaller than its transfer");
    if (size > kMaxSegmentBytes) return refuse("larger than a transfer may be");
    return true;
}

}  // namespace

Segment Segment::adopt(Fd fd, std::size_t minimum, const char** why) {
    struct stat st {};
    if (!examine(fd.get(), minimum, why, &st)) return Segment();
    return map(std::move(fd), static_cast<std::size_t>(st.st_size), st.st_dev, st.st_ino, why);
}

Segment Segment::map(Fd fd, std::size_t size, dev_t dev, ino_t ino, const char** why) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        if (why) *why = "cannot map it";
        return Segment();
    }
    Segment segment(std::move(fd), static_cast<uint8_t*>(data), size);
    segment.dev_ = dev;
    segment.ino_ = ino;
    return segment;
}

Segment SegmentCache::adopt(Fd fd, std::size_t minimum, const char** why) {
    struct stat st {};
    if (!examine(fd.get(), minimum, why, &st)) return Segment();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        // The same file, still as long as it was mapped (a file not sealed against growing
        // may have grown since).
        if (it->sameFile(st.st_dev, st.st_ino) &&
            it->size() == static_cast<std::size_t>(st.st_size)) {
            // Taken out of the cache, so that it cannot hand the same mapping to a second
            // transfer. While kept, the mapping held its file alive, so the inode number could not
            // pass to another file.
            Segment segment = std::move(*it);
            kept_.erase(it);
            segment.fd_ = std::move(fd);
            return segment;
        }
    }
    return Segment::map(std::move(fd), static_cast<std::size_t>(st.st_size), st.st_dev, st.st_ino,
                        why);
}

void SegmentCache::keep(Segment segment) {
    // A segment from create() or a detached one has inode 0 and could not be matched later.
    // Returning here destroys the parameter, which unmaps it.
    if (!segment || segment.ino_ == 0 || segment.size() > maxBytes_) return;
    segment.dropFd();
    uint64_t bytes = segment.size();
    for (const Segment& s : kept_) bytes += s.size();
    // bytes includes the newcomer. With a limit of 100, kept sizes 40, 30, 20 and a new 50 make
    // 140; dropping the 40 gives 100 and the loop stops.
    while (!kept_.empty() && (kept_.size() >= maxSegments_ || bytes > maxBytes_)) {
        bytes -= kept_.front().size();
        kept_.erase(kept_.begin());
    }
    kept_.push_back(std::move(segment));
}

uint32_t loadCount(const uint8_t* buffer) {
    const uint8_t* field = buffer + 4;
    // Acquire pairs with the release in storeBufferCount(): whoever sees a count also sees the
    // data written before it. Atomic access needs an aligned word, hence the test.
    if (reinterpret_cast<uintptr_t>(field) % alignof(uint32_t) == 0)
        return __atomic_load_n(reinterpret_cast<const uint32_t*>(field), __ATOMIC_ACQUIRE);
    uint32_t v;
    std::memcpy(&v, field, 4);
    return v;
}

void storeBufferCount(uint8_t* buffer, uint32_t count) {
    uint8_t* field = buffer + 4;
    if (reinterpret_cast<uintptr_t>(field) % alignof(uint32_t) == 0) {
        __atomic_store_n(reinterpret_cast<uint32_t*>(field), count, __ATOMIC_RELEASE);
    } else {
        std::memcpy(field, &count, 4);
    }
}

}  // namespace hrx::service
