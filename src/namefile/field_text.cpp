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
        text = " ";
        return 0;
    }
    for (char& c : text) c = platform::ascii_upper(c);
    return n;
}

int normalize_zip(std::string& text) {
    int n = trim_upper(text);
    if (n >= 7 && text[3] == ' ') {
        text = text.substr(0, 3) + text.substr(4, 3);
        n = 6;
    }
    return n;
}

}  // namespace kva::namefile
