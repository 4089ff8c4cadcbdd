#include "namefile/field_text.h"

#include "text/ascii_case.h"

namespace kva::namefile {

int trim_right(std::string& text) {
    text.resize(without_trailing_blanks(text).size());
    return static_cast<int>(text.size());
}

int trim_upper(std::string& text) {
    int n = trim_right(text);
    if (n == 0) {
        text.assign(1, ' ');
        return 0;
    }
    for (char& c : text) c = platform::ascii_upper(c);
    return n;
}

int normalize_zip(std::string& text) {
    int n = trim_upper(text);
    if (n >= 7 && text[3] == ' ') {
        // "K1A 0B1": the blank between the groups is closed up, in place.
        for (std::size_t i = 3; i < 6; ++i) text[i] = text[i + 1];
        text.resize(6);
        n = 6;
    }
    return n;
}

}  // namespace kva::namefile
