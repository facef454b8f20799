#pragma once
// Windows-only pieces of the USB port listing, visible to the Windows tests. Any thread.

#include <string>

namespace zivra {

// True for the device instance IDs of the instrument model: the upper-case copy is longer than
// 16 characters and contains "VID_0483&PID_5740". The ID itself is not changed.
bool isInstrumentInstanceId(const std::wstring& instanceId);

}  // namespace zivra
