#pragma once
// The one way a disk or printer operation reports failure: an exception
// carrying the program's error number. Commands catch it at their recovery
// point, put the number into error_code and call report_error.
#include <stdexcept>
#include <string>

namespace kva::platform {

// Error numbers a platform operation can fail with.
enum ErrorNumber : int {
    ERR_FILE_NOT_FOUND = 53,
    ERR_FILE_EXISTS = 58,
    ERR_DISK_FULL = 61,
    ERR_BAD_FILE_NAME = 64,
    ERR_WRITE_PROTECTED = 70,
    ERR_NOT_READY = 71,
    ERR_MEDIA = 72,
    ERR_PATH_NOT_FOUND = 76,
    // The file is open in another program (KORVELLA or kvatool). The
    // number is the program's own for a name in use, whose message fits.
    ERR_IN_USE = 84,
    ERR_DEVICE_IO = 57,
    ERR_DEVICE_TIMEOUT = 24,
    ERR_DEVICE_FAULT = 25,
    ERR_OUT_OF_PAPER = 27,
};

class DeviceError : public std::runtime_error {
public:
    explicit DeviceError(int number, const std::string& what = "device error")
        : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

}  // namespace kva::platform
