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
    // The lines that follow, up to the next label block or the end of the
    // printout, are one label of `lines` printed lines. Only a printer that
    // puts labels on a sheet (the PDF printer) does anything with it; the
    // others print the bytes as they come. May throw DeviceError.
    virtual void begin_label_block(int /*lines*/) {}
    virtual void close() = 0;
};

}  // namespace kva::platform
