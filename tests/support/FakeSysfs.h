#pragma once
// A fake Linux sysfs tree and device folder in a temporary directory, laid out the way the
// kernel does it: class/tty/<tty> -> devices/.../<usb device>/<interface>/tty/<tty>, whose
// "device" link names the interface, below the USB device with its attribute files. Runs on the
// test thread.

#include <optional>
#include <string>

namespace zivra::test {

class FakeSysfs {
  public:
    struct UsbDevice {
        std::string busPath = "1-1";  // the USB device's folder name
        std::string idVendor = "0483";
        std::string idProduct = "5740";
        std::optional<std::string> serial;  // no attribute file when absent
        std::optional<std::string> manufacturer;
        std::optional<std::string> product;
    };

    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    bool ok() const { return !root_.empty(); }
    std::string sysRoot() const { return root_ + "/sys"; }
    std::string devRoot() const { return root_ + "/dev"; }
    // <devRoot>/<name>, the port name the enumeration reports for that tty.
    std::string devPath(const std::string& tty) const { return devRoot() + "/" + tty; }

    // The USB device folder with its attribute files.
    bool addUsbDevice(const UsbDevice& device);
    // A CDC ACM tty on interface <busPath>:1.<interfaceNumber> of that device.
    bool addAcmTty(const std::string& busPath, const std::string& tty, int interfaceNumber = 0);
    // A USB serial converter's tty: one more level (the port device) below the interface.
    bool addUsbSerialTty(const std::string& busPath, const std::string& tty);
    // A tty on a platform device (no USB), and one without any device (a virtual terminal).
    bool addPlatformTty(const std::string& tty);
    bool addVirtualTty(const std::string& tty);
    // <devRoot>/<tty> as a symlink to target (a pty slave, or a simulator's --link path).
    bool linkDevNode(const std::string& tty, const std::string& target);

    // Points enumerateUsbPorts() at this tree through ZIVRA_SYSFS_ROOT and ZIVRA_DEV_ROOT until
    // destruction. Call before starting threads that enumerate (the environment is not
    // synchronised).
    void exportRoots();

  private:
    std::string usbDeviceDir(const std::string& busPath) const;
    bool addTtyBelow(const std::string& parentDir, const std::string& tty);

    std::string root_;
    bool exported_ = false;
};

}  // namespace zivra::test
