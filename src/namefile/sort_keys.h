#pragma once
// The two sort keys of a name.
#include <array>
#include <string>
#include <string_view>

#include "namefile/name_record.h"

namespace kva::namefile {

constexpr const char* BLANK_NAME_KEY = "AAAAA";
constexpr const char* NO_ZIP_KEY = "000000";
constexpr char KEY_MARK = '*';

// Key texts from field texts (5 and 6 characters, blank padded).
std::string alpha_key_of(std::string_view name);
// The same into key (its room kept), without a text made on the way;
// name is not to be key's own text.
void alpha_key_into(std::string_view name, std::string& key);
// The same as the characters of the key.
using AlphaKey = std::array<char, ALPHA_KEY_LENGTH>;
AlphaKey alpha_key_chars(std::string_view name);
// The key that a star before word gives ("*WORD"): its first characters
// in capitals, as alpha_key_chars gives it for a word without blanks.
AlphaKey star_key_chars(std::string_view word);

// The alphabetical key of a name is never one of the marks of the index:
// "|DEL|" would make it a deleted name, "|||||" the end of the stored
// index. Such a key keeps only its first character: "|" and four blanks,
// which sorts after the letters and still before the deleted names (a
// key that began "||" would sort behind them). Any other key is given
// back as it is.
std::string unreserved_key(std::string key);
// The zip key of the last address line (add3, else add2): the postal code
// a line laid out code first begins with ("10115 Berlin": 10115), else the
// last word ("Springfield, IL 12345": 12345), a last word of three
// characters with the word before it ("London SW1A 1AA": SW1A 1AA).
std::string zip_key_of(std::string_view add2, std::string_view add3);
void zip_key_into(std::string_view add2, std::string_view add3, std::string& key);

// Set the key fields of a record from its fields.
void make_alpha_key(NameRecord& r);
void make_zip_key(NameRecord& r);

}  // namespace kva::namefile
