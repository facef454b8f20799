#pragma once
// A record file written straight to the operating system: one system write per call, no
// buffer of its own. One implementation per OS. Used on the thread that owns the recorder.

#include <memory>
#include <string>

#include "capture/RecordSink.h"

namespace zivra {

class FileSink : public RecordSink {
  public:
    // Creates or empties the file; nullptr when it cannot be opened for writing.
    static std::unique_ptr<FileSink> create(const std::wstring& path);

    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    std::size_t write(const char* data, std::size_t size) override;
    bool flush() override;
    bool truncate(std::uint64_t size) override;
    bool close() override;

  private:
    explicit FileSink(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_;  // file descriptor or HANDLE; -1 once closed
};

}  // namespace zivra
