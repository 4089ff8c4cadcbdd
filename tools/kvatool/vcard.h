#pragma once
// vCard 2.1, 3.0 and 4.0 in, as phones and address books write them, and
// vCard 4.0 out.
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "kvatool/contact.h"
#include "namefile/name_record.h"

namespace kva::kvatool {

// Whether text (the start of a file) is vCard: its first line that is not
// blank, after a byte order mark, is BEGIN:VCARD in any letter case.
bool looks_like_vcard(std::string_view start);

// The longest line a property may take, unfolded; a longer one is skipped
// with a note. Pictures, keys and sounds are skipped whatever their size,
// without being held.
constexpr std::size_t MAX_PROPERTY_BYTES = 64 * 1024;

struct VcardEntry {
    long number = 0;  // 1 for the first card of the file
    long line = 0;    // the line of its BEGIN
    Contact contact;
};

// Reads cards as they come, a card at a time, within bounded memory, from
// a source that fills a buffer and says how many bytes it gave (0 at the
// end; it throws on a failure). A property that cannot be read is skipped
// with a note on notes; the rest of its card is read.
class VcardReader {
public:
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;
    VcardReader(Source source, std::ostream& notes);

    // The next card into entry; false at the end of the text.
    bool next(VcardEntry& entry);

private:
    struct Line;
    bool physical_line(std::string& line, bool& overlong);
    void property(const std::string& text, long line);
    void note(long line, const std::string& text);

    Source source_;
    std::ostream& notes_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false, started_ = false;
    bool after_cr_ = false;  // the last line ended at a CR: an LF after it is part of its end
    long line_ = 0;  // the physical line last read
    // The property being put together from its folded lines.
    std::string logical_, logical_name_;
    long logical_line_ = 0;
    bool have_logical_ = false, skipping_ = false, overlong_ = false, quoted_printable_ = false,
         base64_ = false;
    // The card being read.
    bool in_card_ = false;
    int depth_ = 0;  // cards inside the card (an AGENT), passed over
    long cards_ = 0;
    VcardEntry card_;
    bool card_ready_ = false;
};

// A name record as a vCard 4.0 with CRLF line ends, folded at 75 bytes.
std::string vcard_of_record(const namefile::NameRecord& record);

}  // namespace kva::kvatool
