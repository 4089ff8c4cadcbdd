#pragma once
// The set of platform operations a session runs on.
#include "platform/disk/disk.h"
#include "platform/printers/printer_port.h"
#include "platform/shared/clock.h"
#include "platform/shared/device_error.h"
#include "platform/shared/memory.h"
#include "platform/sound/sound.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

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
