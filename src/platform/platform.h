#pragma once
// The set of platform operations a session runs on.
#include "platform/console.h"
#include "platform/device_error.h"
#include "platform/disk.h"
#include "platform/keyboard.h"
#include "platform/printer_port.h"
#include "platform/sound.h"

namespace kva::platform {

class DeviceProblems;

struct Platform {
    Console& console;
    Keyboard& keyboard;
    Sound& sound;
    Clock& clock;
    Disk& disk;
    PrinterPort& printer;
    Memory& memory;
    // Where the disk and the printer note their problems, whose causes the
    // message screens show; none on a platform that notes nothing.
    DeviceProblems* problems = nullptr;
};

}  // namespace kva::platform
