// Text from outside made safe for a terminal, whole and as a stream.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "text/terminal_text.h"

namespace kva::platform {
namespace {

struct SafeCase {
    const char* name;
    std::string text;
    std::string safe;
};

const SafeCase SAFE_CASES[] = {
    {"title and clear", "\x1B]0;X\a\x1B[2J", "\\x1B]0;X\\x07\\x1B[2J"},
    {"a line end stays, a tab does not", "a\tb\nc\r", "a\\x09b\nc\\x0D"},
    {"DEL and a C1 control (CSI)", "\x7F\xC2\x9B" "2J", "\\x7F\\xC2\\x9B" "2J"},
    {"a bidi override", "abc\xE2\x80\xAE" "def", "abc\\xE2\\x80\\xAE" "def"},
    {"bytes that are not UTF-8", "a\xFF\xC3(", "a\\xFF\\xC3("},
    {"letters of any script", "Grüße, Ζωή, 東京", "Grüße, Ζωή, 東京"},
};

TEST(TerminalText, ControlsBidiAndStrayBytesShowAsTheirBytes) {
    for (const SafeCase& c : SAFE_CASES) EXPECT_EQ(terminal_text(c.text), c.safe) << c.name;
}

// Through the filter, byte by byte or in one go, the same comes out: a
// character cut between two writes is whole again, an Esc is no Esc.
TEST(TerminalText, TheFilterMakesAStreamSafeAcrossItsWrites) {
    for (const SafeCase& c : SAFE_CASES) {
        for (bool byte_by_byte : {false, true}) {
            std::ostringstream sink;
            {
                TerminalTextFilter filter(sink.rdbuf());
                std::ostream out(&filter);
                if (byte_by_byte) {
                    for (char byte : c.text) out << byte << std::flush;
                } else {
                    out << c.text;
                }
            }
            EXPECT_EQ(sink.str(), c.safe) << c.name << (byte_by_byte ? ", byte by byte" : "");
        }
    }
    // A character left unfinished is told as its bytes when the filter ends.
    std::ostringstream sink;
    {
        TerminalTextFilter filter(sink.rdbuf());
        std::ostream(&filter) << "ab\xE6\x9D";
        EXPECT_EQ(sink.str(), "ab") << "held until it may be finished";
    }
    EXPECT_EQ(sink.str(), "ab\\xE6\\x9D");
}

}  // namespace
}  // namespace kva::platform
