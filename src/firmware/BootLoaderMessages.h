#pragma once
// The messages of the boot-loader exchange and the acknowledgements the updater waits for.
// Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zivra {

class BootLoaderMessages {
  public:
    static constexpr std::int32_t kFinish = 244;
    static constexpr std::int32_t kBlock = 245;
    static constexpr std::int32_t kErase = 246;
    static constexpr std::size_t kBlockBytes = 60;

    // {"C":10,"M":6,"P":10}: restart into the boot loader.
    static std::string switchToBootLoader();
    // {"M":5,"P":26}: the identity query.
    static std::string identityQuery();
    static std::string erase();
    static std::string finish();
    // {"C": base64 of the bytes, "CK": their sum, "M":245, "P": index}
    static std::string block(std::int32_t index, const std::uint8_t* data, std::size_t size);

    // A reply whose "M0" is 246, unless it reports a failure ("C" an integer other than 0).
    static bool isEraseAck(std::string_view text);
    // A reply whose "M0" is 245, "P" is index and "C" is 0 (all JSON integers).
    static bool isBlockAck(std::string_view text, std::int32_t index);
};

}  // namespace zivra
