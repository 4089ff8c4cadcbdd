#pragma once
// A printer channel on a fake printer of its own: what the printouts need,
// and no session.
#include "printing/printer_channel.h"
#include "printing/record_printout.h"
#include "support/fake_platform.h"

namespace kva::test {

struct ChannelOnFake {
    ChannelOnFake() { printing::open_printer_channel(channel); }
    FakePrinter port;
    printing::PrinterChannel channel{port};
};

// Answers a printout's questions whether it may go on: no at question
// stop_at (0: never), counting them.
struct StopAt {
    int stop_at = 0;
    int asked = 0;
    printing::GoOn go_on() {
        return [this] { return ++asked != stop_at; };
    }
};

}  // namespace kva::test
