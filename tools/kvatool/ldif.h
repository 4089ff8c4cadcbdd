#pragma once
// LDIF in and out: the person entries of a directory (inetOrgPerson), and
// the LDIF that address books read and write (Thunderbird's mozillaHome...
// attributes, the terminal address book's streetaddress, locality and
// homephone).
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "kvatool/contact.h"
#include "namefile/name_record.h"

namespace kva::kvatool {

// Whether text (the start of a file) is LDIF: its first line that is
// neither blank nor a comment begins with "version:" or "dn:", in any
// letter case.
bool looks_like_ldif(std::string_view start);
// Whether a file name ends in .ldif or .ldi, in any letter case.
bool ldif_name(std::string_view path);

// The longest attribute line read, unfolded; a longer one is skipped with
// a note, without being held. So is every attribute that makes no field.
constexpr std::size_t MAX_LDIF_LINE_BYTES = 64 * 1024;

struct LdifEntry {
    long number = 0;  // 1 for the first entry of the file
    long line = 0;    // the line of its dn
    Contact contact;
};

// Reads the entries of an LDIF file as they come, within bounded memory,
// from a source that fills a buffer and says how many bytes it gave (0 at
// the end; it throws on a failure). Folded lines, comments, base64 values
// ("::") and attribute options (";lang-de") are read; a line that does not
// read, a value from a URL (":<") and a change record other than an add are
// skipped with a note on notes. An entry that is no person (a folder of
// the directory, a list) is skipped with a note.
class LdifReader {
public:
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;
    LdifReader(Source source, std::ostream& notes);

    // The next person entry into entry; false at the end of the text.
    bool next(LdifEntry& entry);

private:
    bool physical_line(std::string& line, bool& overlong, bool skip);
    bool logical_line(std::string& line, long& number, bool& overlong);
    void note(long line, const std::string& text);

    Source source_;
    std::ostream& notes_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false, started_ = false;
    bool after_cr_ = false;  // the last line ended in a CR; an LF right after it is part of that end
    long line_ = 0;          // the physical line last read
    std::string pending_;    // a line read ahead (the one after a logical line)
    long pending_line_ = 0;
    bool have_pending_ = false, pending_overlong_ = false;
    long entries_ = 0, told_ = 0, untold_ = 0;
    std::string dn_;  // the dn line that ended the entry before it
    long dn_line_ = 0;
    bool have_dn_ = false;
};

// What an export writes for: address books and directories alike (the
// standard attributes and those the address books read), or a directory
// only (the attributes of inetOrgPerson, which any server takes).
enum class LdifFlavour { books, directory };

// The start of an LDIF file ("version: 1").
std::string ldif_header();
// A name record as an LDIF entry (LF line ends, folded at 76 bytes, values
// that need it in base64), appended to out. Its dn is cn=NAME under base
// (none: the name alone); occurrence tells apart names of the same text
// (0 for the first), whose entries then get a cn of their own.
void append_ldif_of_record(std::string& out, const namefile::NameRecord& record, const std::string& base,
                           int occurrence, LdifFlavour flavour);

}  // namespace kva::kvatool
