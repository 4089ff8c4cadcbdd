#pragma once
// Text files the harnesses put on the fake disk for the commands that read
// them: a letter for F (five placeholders, as LINES TO USE starts) and the
// owner's manual for O. Neither is written by the program; a file that
// holds one of these texts, under whatever name, is whole.
#include <map>
#include <string>
#include <string_view>

namespace kva::reliability {

constexpr std::string_view LETTER_FILE = "A:LETTER";
constexpr std::string_view LETTER_TEXT =
    "BLANK\r\nBLANK\r\nBLANK\r\nBLANK\r\n\r\nDear BLANK,\r\n\r\n"
    "Our spring sale begins on Monday; a blank form is enclosed.\r\n"
    "Yours faithfully,\r\n\r\nTorvin\r\n";
constexpr std::string_view MANUAL_FILE = "A:KVAOWN.MAN";
constexpr std::string_view MANUAL_TEXT =
    "KORVELLA OWNER'S MANUAL\r\n\r\nR retrieves a name file, S stores it, E edits it.\r\n"
    "A line longer than the paper is wide goes on in the first column of the next printed line, which this one shows.\r\n"
    "M prints mailing labels, F form letters.\r\n";

// Puts the letter and the manual on the disk where they are missing.
inline void put_harness_files(std::map<std::string, std::string>& files) {
    files.try_emplace(std::string(LETTER_FILE), LETTER_TEXT);
    files.try_emplace(std::string(MANUAL_FILE), MANUAL_TEXT);
}

inline bool is_harness_text(std::string_view bytes) { return bytes == LETTER_TEXT || bytes == MANUAL_TEXT; }

}  // namespace kva::reliability
