#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the test ends. Wide paths, as the capture code takes them. Test thread.

#include <string>

namespace zivra::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    // path + separator + name.
    std::wstring file(const std::wstring& name) const;

    // The bytes of a file ("" when it cannot be read).
    static std::string read(const std::wstring& path);
    // Writes bytes to a file; false on failure.
    static bool write(const std::wstring& path, const std::string& bytes);

  private:
    std::wstring path_;
};

}  // namespace zivra::test
