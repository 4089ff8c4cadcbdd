#pragma once
// vCard 2.1, 3.0 and 4.0 in, as phones and address books write them, and
// vCard 4.0 out.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The notes on lines told for one card, or for the lines between two
// cards; one more note tells how many others there were.
constexpr long NOTES_TOLD = 20;

struct VcardEntry {
    long number = 0;  // 1 for the first card of the file
    long line = 0;    // the line of its BEGIN
    Contact contact;
    std::string uid;  // its UID, as written
    // The X-KORVELLA- fields the card gives (contact.own_fields holds
    // their texts), and the lines of its standard properties that an
    // export writes from them (FN, N, ADR, TEL, EMAIL, NOTE, CATEGORIES),
    // unfolded, each ended by an LF, in the order of the card.
    std::array<bool, CSV_FIELDS> own_given{};
    std::string standard;
};

// What the reader tells a property by, from its name (vcard.cpp).
enum class PropertyKind : std::uint8_t;

// Reads cards as they come, a card at a time, within bounded memory, from
// a source that fills a buffer and says how many bytes it gave (0 at the
// end; it throws on a failure). A property that cannot be read is skipped
// with a note on notes; the rest of its card is read.
//
// The cards are told by their own lines: BEGIN:VCARD or END:VCARD alone on
// a line, from its first column, in any letter case, with blanks after it
// or not. Such a line is never part of the property before it, whatever
// that line ended with (a fold, a quoted-printable soft line break). A
// BEGIN:VCARD right after the line "AGENT:" (a card inside the card, as
// vCard 2.1 writes it) begins that agent's card, which is passed over up to
// its END:VCARD; any other BEGIN:VCARD begins a new card, and a card still
// open then ends there, with a note. A card the file ends in is kept, with
// a note.
class VcardReader {
public:
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;
    VcardReader(Source source, std::ostream& notes);

    // The next card into entry, in the room of the texts and lists it held;
    // false at the end of the text (entry then stays as it was).
    bool next(VcardEntry& entry);

private:
    bool physical_line(std::string_view& line, bool& overlong, bool skip_fold);
    bool refill();
    void end_of_line_end();
    std::string_view logical() const { return logical_owned_ ? std::string_view(unfolded_) : logical_view_; }
    void own_logical();
    void drop_logical();
    std::string_view logical_name() const;
    void property(std::string_view text, long line);
    void note(long line, const std::string& text);
    void tell_untold();
    void begin_card(bool agent_value);
    void start_card(long line);
    void end_card();
    void hand_over_card();

    Source source_;
    std::ostream& notes_;
    std::unique_ptr<char[]> buffer_;  // READ_SIZE bytes, made at the first read
    std::size_t size_ = 0;            // the bytes the last read gave
    std::size_t at_ = 0;
    std::string spill_;               // a line that two reads gave, put together
    bool in_spill_ = false;           // the line last read is in spill_
    bool passed_folds_ = false;       // folded lines were passed over before it
    // Where the next CR and LF of the buffer are, from where they were
    // last looked for (the buffer's size when there is none).
    static constexpr std::size_t NOT_LOOKED = static_cast<std::size_t>(-1);
    std::size_t next_cr_ = NOT_LOOKED, next_lf_ = NOT_LOOKED;
    bool ended_ = false, started_ = false;
    // The line end after the last line read, not yet read to its end.
    bool in_line_end_ = false;
    long end_lfs_ = 0, end_crs_ = 0;
    long line_ = 0;       // the physical line last read
    long next_line_ = 1;  // the number of the line after it
    // The property being put together from its folded lines: a view of its
    // line in the buffer while it is one line there, else unfolded_.
    std::string_view logical_view_;
    std::string unfolded_;
    bool logical_owned_ = true;
    std::size_t name_at_ = 0, name_shown_ = 0;  // where its name is in it, as notes quote it
    bool dropped_ = false;      // passed over or too long: its text is not kept
    std::string dropped_name_;  // then the start of its name
    long logical_line_ = 0;
    // What its first line tells of it, where that line begins a property
    // (kind_known_): its kind, where its name (without a group) ends and
    // how long it is; and where its head ends (npos: not in that line).
    bool kind_known_ = false;
    PropertyKind kind_{};
    std::size_t name_end_ = 0, name_size_ = 0, head_size_ = 0;
    bool have_logical_ = false, skipping_ = false, overlong_ = false, quoted_printable_ = false,
         base64_ = false;
    bool after_agent_ = false;  // the line last read was "AGENT:"
    long told_ = 0, untold_ = 0, untold_line_ = 0;  // the notes of this card, or of the lines outside one
    // The card being read, into the entry next was given.
    VcardEntry* card_ = nullptr;
    bool in_card_ = false;
    long depth_ = 0;  // agents' cards open inside it, passed over
    long cards_ = 0;
    bool card_ready_ = false;
    // A BEGIN:VCARD ended the card handed out last: its card begins at the next call.
    bool begin_waiting_ = false;
    long waiting_line_ = 0;
};

// The name record of a card (see record_of_contact). A card kvatool
// exported gives back its X-KORVELLA- fields as they were, except where its
// standard properties no longer say what the export wrote: a field those
// properties carry is then taken from them, with a note that says so.
bool record_of_card(const VcardEntry& card, const std::string& home, const std::string& where,
                    namefile::NameRecord& record, std::ostream& err);

// ---- writing cards (the export)

// The UID of a name that no card gave one: a name-based UUID (version 5,
// SHA-1) of its text, so that every export gives the same name the same
// UID; occurrence tells apart names of the same text (0 for the first).
std::string uid_of_name(std::string_view name, int occurrence = 0);
// The same into uid, whose room is kept from name to name.
void uid_of_name(std::string_view name, int occurrence, std::string& uid);

// The UIDs that imported cards gave their names, where the name's own UID
// (uid_of_name) is another: kept beside the name file, in the file
// uid_file_of names, one line each, the UID, a tab and the name in UTF-8.
// An export gives a name the UID kept for it, else the name's own.
class KeptUids {
public:
    KeptUids() = default;
    // Moved, never copied: the index of names holds views of the names.
    KeptUids(KeptUids&&) = default;
    KeptUids& operator=(KeptUids&&) = default;
    KeptUids(const KeptUids&) = delete;
    KeptUids& operator=(const KeptUids&) = delete;
    // Reads the file at path; none there holds no UIDs. A line that does
    // not read is passed over.
    void read(const std::string& path);
    // Keeps uid for the next name of this text (CP437, blanks after it
    // dropped); false, and nothing kept, for a UID with a control character
    // or longer than MAX_UID_BYTES.
    bool add(std::string_view name, std::string_view uid);
    static bool keepable(std::string_view uid);
    // The UID of the occurrence-th name of this text (0 for the first).
    std::string uid_for(std::string_view name, int occurrence) const;
    void uid_for(std::string_view name, int occurrence, std::string& uid) const;
    // The file's text, its lines in the order they were kept.
    std::string text() const;
    bool empty() const { return lines_.empty(); }

private:
    // Name (CP437) and UID; a deque, whose lines stay where they are as it
    // grows, so that the views of their names in of_name_ hold.
    std::deque<std::pair<std::string, std::string>> lines_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> of_name_;  // the lines of each name
};
constexpr std::size_t MAX_UID_BYTES = 255;
std::string uid_file_of(const std::string& name_file);

// A name as its words: FN shows it without the star; N takes the family
// name from the word its key comes from up to the end (its suffixes
// apart), the given name and the middle names from the words before it
// (its prefixes apart).
struct NameWords {
    std::string shown, family, given, prefix, suffix;  // CP437
    std::vector<std::string> additional;
};
NameWords name_words(std::string_view name);

// The same as views of the name: its words in order (the name shown is
// them with a blank between each two), the prefixes before given, the
// given name at given when it comes before family, the middle names after
// it, the family name from family and the suffixes from suffix.
struct NameParts {
    std::vector<std::string_view> words;
    std::size_t given = 0, family = 0, suffix = 0;
    using Words = std::span<const std::string_view>;
    Words prefix() const { return Words(words).first(given); }
    std::string_view given_word() const { return given < family ? words[given] : std::string_view(); }
    Words additional() const { return given < family ? Words(words).subspan(given + 1, family - given - 1) : Words(); }
    Words family_words() const { return Words(words).subspan(family, suffix - family); }
    Words suffix_words() const { return Words(words).subspan(suffix); }
};
// The parts of name into parts, whose room is kept from name to name.
void name_parts(std::string_view name, NameParts& parts);

// A name record as a vCard 4.0 with CRLF line ends, folded at 75 bytes,
// appended to out, with the UID given.
void append_vcard_of_record(std::string& out, const namefile::NameRecord& record, std::string_view uid);
// The same with the UID of its name.
std::string vcard_of_record(const namefile::NameRecord& record);

}  // namespace kva::kvatool
