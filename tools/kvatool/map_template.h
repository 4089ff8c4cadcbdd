#pragma once
// Templates of --map: literal text around columns named in braces
// ("{City}, {State} {Zip}", "Dear {First Name}").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kva::kvatool {

// The parts of a template: the literal texts and the column names between
// them ("{{" and "}}" stand for braces); problem tells of a brace left open
// or standing alone, or of a template without a column.
struct TemplateParts {
    std::vector<std::string> literals{""};
    std::vector<std::string> names;
    std::string problem;
};
TemplateParts template_parts(std::string_view spec);

// A template filled in from a row (columns: where each name was found,
// literals as template_parts gave them): the columns' texts, trimmed, with
// the literal text around them. Text between two columns stands only
// between two that hold text, that before the first and after the last
// only when one does: "{City}, {State} {Zip}" gives "Springfield, 12345"
// without a state, and "" when all three are empty.
std::string filled_template(const std::vector<std::string>& literals, const std::vector<std::size_t>& columns,
                            const std::vector<std::string>& fields);

}  // namespace kva::kvatool
