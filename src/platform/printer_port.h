#pragma once
// The printer: bytes out, each write may fail.
#include <string_view>

namespace kva::platform {

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Opens the device (or checks that the spooler can be started).
    // Throws DeviceError when it cannot.
    virtual void open() = 0;
    virtual bool is_open() const = 0;
    // Sends bytes; throws DeviceError on a fault or when the printer takes
    // nothing for 10 seconds. Bytes after a failed one are not sent.
    virtual void write(std::string_view bytes) = 0;
    // The printout is complete: a spooler job is handed over, a file flushed.
    virtual void end_job() = 0;
    // True when the bytes of a printout sent before a failure stay on the
    // paper (a file or a device); false when a failure drops the printout
    // whole (a spooler job that is abandoned).
    virtual bool keeps_cut_off_output() const { return true; }
    virtual void close() = 0;
};

}  // namespace kva::platform
