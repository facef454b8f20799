#pragma once
// Where a recorder's bytes go: a file in the product, a scripted double in tests. Every write
// reaches the operating system at once (there is no buffer in between), so after a failure the
// recorder knows exactly which bytes are in the file. Used on the thread that owns the recorder.

#include <cstddef>
#include <cstdint>

namespace zivra {

class RecordSink {
  public:
    virtual ~RecordSink() = default;

    // Writes all of data; returns how many bytes were written, less than size on failure.
    virtual std::size_t write(const char* data, std::size_t size) = 0;
    // Hands what was written on to the storage as far as this sink can; false on failure.
    virtual bool flush() = 0;
    // Cuts the file to its first size bytes; false on failure.
    virtual bool truncate(std::uint64_t size) = 0;
    // Closes; false when the system reports that written data could not be stored.
    virtual bool close() = 0;
};

}  // namespace zivra
