/*
 * Builds a fake sysfs and device folder under a fresh mkdtemp directory inside the system temp
 * folder, made of folders, newline-terminated attribute files and relative symlinks. The
 * constructor sets root_ only when the layout could be made, and ok() reports that. Each add
 * method returns false on a filesystem error. The ACM, USB serial and platform ttys all go through
 * addTtyBelow, which adds the tty folder, its "device" link and the class/tty link. The destructor
 * removes the tree and, after exportRoots(), unsets both environment variables.
 */
#include "FakeSysfs.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zivra::test {
namespace {

namespace fs = std::filesystem;

// The stream state after writing covers both an open failure and a write failure.
bool writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

FakeSysfs::FakeSysfs() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec)
        return;
    std::string pattern = (temp / "zivra-sysfs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's name.
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    fs::create_directories(fs::path(pattern) / "sys" / "class" / "tty", ec);
    fs::create_directories(fs::path(pattern) / "sys" / "devices" / "pci0000:00" / "usb1", ec);
    fs::create_directories(fs::path(pattern) / "dev", ec);
    if (!ec)
        root_ = pattern;
}

FakeSysfs::~FakeSysfs() {
    if (exported_) {
        ::unsetenv("ZIVRA_SYSFS_ROOT");
        ::unsetenv("ZIVRA_DEV_ROOT");
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

std::string FakeSysfs::usbDeviceDir(const std::string& busPath) const {
    // Every fake USB device sits under the same bus folder, pci0000:00/usb1.
    return sysRoot() + "/devices/pci0000:00/usb1/" + busPath;
}

bool FakeSysfs::addUsbDevice(const UsbDevice& device) {
    std::error_code ec;
    const fs::path dir = usbDeviceDir(device.busPath);
    fs::create_directories(dir, ec);
    if (ec)
        return false;
    // && stops at the first failed write, so later attribute files are then skipped.
    bool ok = writeFile(dir / "idVendor", device.idVendor + "\n") &&
              writeFile(dir / "idProduct", device.idProduct + "\n");
    if (device.serial)
        ok = ok && writeFile(dir / "serial", *device.serial + "\n");
    if (device.manufacturer)
        ok = ok && writeFile(dir / "manufacturer", *device.manufacturer + "\n");
    if (device.product)
        ok = ok && writeFile(dir / "product", *device.product + "\n");
    return ok;
}

// <parentDir>/tty/<tty> with its "device" link back to parentDir, and class/tty/<tty> pointing
// at it; both links relative, as the kernel makes them.
bool FakeSysfs::addTtyBelow(const std::string& parentDir, const std::string& tty) {
    std::error_code ec;
    const fs::path ttyDir = fs::path(parentDir) / "tty" / tty;
    fs::create_directories(ttyDir, ec);
    if (ec || !writeFile(ttyDir / "dev", "166:0\n"))
        return false;
    // With ttyDir .../1-1:1.0/tty/ttyACM0 and parent .../1-1:1.0, the link target is "../..". The
    // class link from class/tty becomes "../../devices/pci0000:00/usb1/1-1/1-1:1.0/tty/ttyACM0".
    // Adding the same tty twice fails here, because the link already exists.
    fs::create_directory_symlink(fs::relative(parentDir, ttyDir, ec), ttyDir / "device", ec);
    if (ec)
        return false;
    const fs::path classDir = fs::path(sysRoot()) / "class" / "tty";
    fs::create_directory_symlink(fs::relative(ttyDir, classDir, ec), classDir / tty, ec);
    return !ec;
}

bool FakeSysfs::addAcmTty(const std::string& busPath, const std::string& tty, int interfaceNumber) {
    std::error_code ec;
    // busPath "1-1" with interface 2 gives folder "1-1:1.2". Its bInterfaceClass 02 is the USB
    // communications class.
    const fs::path iface =
        fs::path(usbDeviceDir(busPath)) / (busPath + ":1." + std::to_string(interfaceNumber));
    fs::create_directories(iface, ec);
    if (ec || !writeFile(iface / "bInterfaceClass", "02\n"))
        return false;
    return addTtyBelow(iface.string(), tty);
}

bool FakeSysfs::addUsbSerialTty(const std::string& busPath, const std::string& tty) {
    std::error_code ec;
    // This gives 1-1/1-1:1.0/<tty>/tty/<tty>, so the tty's "device" link names the port folder,
    // not the interface.
    const fs::path port = fs::path(usbDeviceDir(busPath)) / (busPath + ":1.0") / tty;
    fs::create_directories(port, ec);
    if (ec)
        return false;
    return addTtyBelow(port.string(), tty);
}

bool FakeSysfs::addPlatformTty(const std::string& tty) {
    std::error_code ec;
    const fs::path dev = fs::path(sysRoot()) / "devices" / "platform" / ("serial8250-" + tty);
    fs::create_directories(dev, ec);
    if (ec)
        return false;
    return addTtyBelow(dev.string(), tty);
}

bool FakeSysfs::addVirtualTty(const std::string& tty) {
    std::error_code ec;
    // A virtual tty gets only its class link, with no "device" link and no dev file.
    const fs::path ttyDir = fs::path(sysRoot()) / "devices" / "virtual" / "tty" / tty;
    fs::create_directories(ttyDir, ec);
    if (ec)
        return false;
    const fs::path classDir = fs::path(sysRoot()) / "class" / "tty";
    fs::create_directory_symlink(fs::relative(ttyDir, classDir, ec), classDir / tty, ec);
    return !ec;
}

bool FakeSysfs::linkDevNode(const std::string& tty, const std::string& target) {
    std::error_code ec;
    // Any old entry is removed first so relinking replaces it. A remove error is not checked,
    // because create_symlink resets ec. The target is stored as given, not made relative.
    fs::remove(devPath(tty), ec);
    fs::create_symlink(target, devPath(tty), ec);
    return !ec;
}

void FakeSysfs::exportRoots() {
    ::setenv("ZIVRA_SYSFS_ROOT", sysRoot().c_str(), 1);
    ::setenv("ZIVRA_DEV_ROOT", devRoot().c_str(), 1);
    exported_ = true;
}

}  // namespace zivra::test
