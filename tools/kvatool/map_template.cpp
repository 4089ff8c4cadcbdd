/*
 * Splits a --map template into literal texts and column names, then fills it in for a row.
 * template_parts opens a new literal after each name, so there is one more literal than names:
 * literal i stands before column i, the last one after the final column. filled_template depends
 * on that count.
 */
#include "kvatool/map_template.h"

#include <optional>

#include "kvatool/plain_text.h"

namespace kva::kvatool {

TemplateParts template_parts(std::string_view spec) {
    TemplateParts parts;
    for (std::size_t i = 0; i < spec.size(); ++i) {
        const char c = spec[i];
        if ((c == '{' || c == '}') && i + 1 < spec.size() && spec[i + 1] == c) {
            parts.literals.back() += c;
            ++i;
        } else if (c == '{') {
            const std::size_t close = spec.find('}', i + 1);
            const std::size_t open = spec.find('{', i + 1);
            // A second "{" before the closing brace is refused, so "{A{B}" is an error: doubled
            // braces are not read inside a name.
            if (close == std::string_view::npos || open < close) {
                parts.problem = "a \"{\" without its \"}\" (write \"{{\" for a brace)";
                return parts;
            }
            parts.names.emplace_back(spec.substr(i + 1, close - i - 1));
            parts.literals.emplace_back();
            i = close;
        } else if (c == '}') {
            parts.problem = "a \"}\" without its \"{\" (write \"}}\" for a brace)";
            return parts;
        } else {
            parts.literals.back() += c;
        }
    }
    if (parts.names.empty()) parts.problem = "a template names its columns in braces: {COLUMN}";
    return parts;
}

std::string filled_template(const std::vector<std::string>& literals, const std::vector<std::size_t>& columns,
                            const std::vector<std::string>& fields) {
    std::string out;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::size_t c = columns[i];
        const std::string value = c < fields.size() ? trimmed(fields[c], SPACES_AND_TABS) : "";
        if (value.empty()) continue;
        // The literal right after the last column that held text: with column 1 of 0 to 2 empty,
        // literals[1] is used and literals[2] dropped.
        out += literals[last ? *last + 1 : 0];
        out += value;
        last = i;
    }
    if (!last) return "";
    return out + literals.back();
}

}  // namespace kva::kvatool
