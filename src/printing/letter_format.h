#pragma once
// What a form letter prints for a name: its lines with the placeholders
// filled in, as text.
#include <cstddef>
#include <string>
#include <string_view>

#include "namefile/name_record.h"

namespace kva::printing {

constexpr std::string_view BLANK_WORD = "BLANK";
constexpr int MAX_LETTER_LINE = 127;
// Ends every letter: the next one begins on a new page.
constexpr std::string_view FORM_FEED = "\f";

// The placeholders in a line, counted from the left without overlap.
int count_blanks(std::string_view line);

// The text that replaces a placeholder given its digit of LINES TO USE:
// the field without its trailing blanks (NAME also without its "*" and
// what follows it). The digit 0 names no field: its placeholder simply
// goes.
std::string_view field_for_blank(const namefile::NameRecord& r, char digit);

// line with its placeholders filled in from r, taking the digits of
// LINES TO USE from digit on (digit is moved past those used). A field
// that holds the placeholder's word is not filled in again; placeholders
// beyond the digits stay as they are.
std::string fill_blanks(std::string_view line, const namefile::NameRecord& r, std::string_view digits,
                        std::size_t& digit);

}  // namespace kva::printing
