#include "reach/UsbPortsSysfs.h"

// Runs on the calling thread. Every file-system call uses its error_code form: a device that
// cannot be read is skipped, nothing is thrown.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/TextConv.h"

namespace zivra {
namespace {

namespace fs = std::filesystem;

// Between a tty and its USB device lie the interface and, for USB serial converters, the
// port device; anything further up is a hub or the host controller.
constexpr int kMaxLevelsUp = 4;

// Attribute files are one short line; a longer read is not an attribute.
constexpr std::size_t kMaxAttributeBytes = 4096;

std::optional<std::string> readAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// A four-digit hexadecimal ID attribute, in either letter case.
std::optional<unsigned> readHexId(const fs::path& file) {
    const auto text = readAttribute(file);
    if (!text || text->empty() || text->size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : *text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool isBelow(const fs::path& p, const fs::path& root) {
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end() && q != p.end();
}

// The nearest folder at or above dev (at most kMaxLevelsUp levels, never above sysRoot) that
// describes a USB device, i.e. holds idVendor and idProduct.
std::optional<fs::path> usbDeviceOf(const fs::path& dev, const fs::path& sysRoot) {
    std::error_code ec;
    fs::path at = dev;
    for (int level = 0; level <= kMaxLevelsUp && isBelow(at, sysRoot); ++level) {
        if (fs::is_regular_file(at / "idVendor", ec) && fs::is_regular_file(at / "idProduct", ec))
            return at;
        at = at.parent_path();
    }
    return std::nullopt;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// Names such as ttyACM2 and ttyACM10 in numeric order; other names by text.
bool ttyNameLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
            --digits;
        return digits;
    };
    const std::size_t da = split(a);
    const std::size_t db = split(b);
    const std::string_view pa(a.data(), da), pb(b.data(), db);
    if (pa != pb || da == a.size() || db == b.size())
        return a < b;
    const std::string_view na(a.data() + da, a.size() - da), nb(b.data() + db, b.size() - db);
    if (na.size() != nb.size())
        return na.size() < nb.size();
    return na < nb;
}

std::wstring friendlyNameOf(const fs::path& usbDevice, const std::string& tty) {
    std::string name;
    for (const char* attribute : {"manufacturer", "product"}) {
        const auto text = readAttribute(usbDevice / attribute);
        if (!text || text->empty())
            continue;
        if (!name.empty())
            name += ' ';
        name += *text;
    }
    if (name.empty())
        return {};
    return utf8ToWide(name + " (" + tty + ")");
}

}  // namespace

std::vector<UsbPortInfo> enumerateUsbPortsSysfs(const std::string& sysRoot,
                                                const std::string& devRoot) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::path(sysRoot), ec);
    if (ec)
        return {};
    std::vector<std::string> ttys;
    for (fs::directory_iterator it(root / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        ttys.push_back(it->path().filename().string());
    }
    std::sort(ttys.begin(), ttys.end(), ttyNameLess);

    std::vector<UsbPortInfo> ports;
    for (const std::string& tty : ttys) {
        // Virtual terminals have no "device" link; real ports point at their parent device.
        std::error_code linkEc;
        const fs::path dev = fs::canonical(root / "class" / "tty" / tty / "device", linkEc);
        if (linkEc)
            continue;
        const auto usb = usbDeviceOf(dev, root);
        if (!usb)
            continue;
        const auto vendor = readHexId(*usb / "idVendor");
        const auto product = readHexId(*usb / "idProduct");
        if (vendor != kInstrumentVendorId || product != kInstrumentProductId)
            continue;

        std::string unique = readAttribute(*usb / "serial").value_or(std::string());
        if (unique.empty())
            unique = usb->filename().string();  // the bus path, e.g. 1-1.2
        UsbPortInfo info;
        info.instanceId =
            utf8ToWide("USB\\VID_" + hex4(*vendor) + "&PID_" + hex4(*product) + "\\" + unique);
        info.key = DeviceKey{L"usb", info.instanceId};
        info.portName = utf8ToWide((fs::path(devRoot) / tty).string());
        info.friendlyName = friendlyNameOf(*usb, tty);
        info.present = true;
        ports.push_back(std::move(info));
    }
    return ports;
}

}  // namespace zivra
