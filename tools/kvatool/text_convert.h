#pragma once
// UTF-8 at kvatool's CSV edge, code page 437 inside the name file.
#include <string>
#include <string_view>

namespace kva::kvatool {

struct Cp437Text {
    std::string text;             // CP437 bytes
    bool transliterated = false;  // letters CP437 lacks are written in Latin letters
    bool replaced = false;        // a character CP437 lacks became '?'
    bool invalid_utf8 = false;    // a byte that is not valid UTF-8 became '?'
};

// Line breaks (CR LF, CR or LF) and tabs become one blank each. The glyphs
// that platform::cp437_as_utf8 gives the control codes (U+2190 for Esc,
// ...) become those codes again, so that what export writes imports as it
// was. A letter written as a letter and its accents (e and U+0301) is
// taken composed (é). The letters CP437 holds (é, ñ, ß) are kept; each run
// of characters it lacks is transliterated (Łucja: Lucja, Дмитрий:
// Dmitrij), and what has no Latin form, or all of it when the
// transliteration module is missing (platform::transliteration_failure),
// becomes '?'; a letter and accents are then left apart, as they came.
// Only the start of a long text is converted, a few hundred characters
// past its leading blanks, more than any field keeps: the text then ends
// there, and the flags tell of that part.
Cp437Text cp437_for_import(std::string_view utf8);
// The same into out, its flags set anew and its text's room kept: a caller
// that converts many texts reuses one.
void cp437_for_import(std::string_view utf8, Cp437Text& out);

// Whether cp437_for_import gives text as it is: short printable ASCII,
// which most texts are.
bool same_in_cp437(std::string_view text);
// What of the blanks around a text is kept.
enum class Blanks { kept, trailing_dropped, dropped };
// When cp437_for_import gives text as it is, appends it to out (with the
// blanks around it as asked) and says so; else leaves out as it was.
bool append_same_in_cp437(std::string_view text, std::string& out, Blanks blanks = Blanks::kept);

// When the transliteration module was wanted and could not be loaded, a
// line for the end of the run that says so and why; "" otherwise.
std::string transliteration_note();

// Text from outside (a CSV header, a path) made fit for one line of a
// message: platform::terminal_text with the line end escaped as well.
std::string harmless(std::string_view utf8);

}  // namespace kva::kvatool
