#pragma once
// The one reader of kvatool's command lines. Each command names its options
// in a table; the reader takes the words after the command word into what
// the command keeps of them (its Given), and tells the first word that does
// not read.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvatool/text_convert.h"

namespace kva::kvatool {

// An option of a command. A flag takes no value; an option with one takes
// the next word whatever it is, or (when joined) the text after "=".
template <typename Given>
struct Option {
    const char* name;
    const char* needs;  // what a missing value is told as; nullptr for a flag
    bool joined;        // also "--name=VALUE"
    // Takes the value (empty for a flag); what is wrong with it, if anything.
    std::optional<std::string> (*take)(Given& given, const std::string& value);
};

// Reads the words of args from `first` on into given: its options, and after
// "--" only operands (put in given.operands). The problem with the first
// word that does not read, terminal-safe; nullopt when all read.
template <typename Given>
std::optional<std::string> read_arguments(const std::vector<std::string>& args, std::size_t first,
                                          std::span<const Option<Given>> options, Given& given) {
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            given.operands.insert(given.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  args.end());
            break;
        }
        const Option<Given>* option = nullptr;
        std::optional<std::string> value;
        for (const Option<Given>& o : options) {
            const std::string_view name(o.name);
            if (a == name) {
                option = &o;
            } else if (o.joined && a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
                option = &o;
                value = a.substr(name.size() + 1);
            }
            if (option) break;
        }
        if (!option) {
            if (a.size() > 1 && a[0] == '-') return "unknown option " + harmless(a);
            given.operands.push_back(a);
            continue;
        }
        if (option->needs && !value) {
            if (i + 1 == args.size()) return std::string(option->name) + " needs " + option->needs;
            value = args[++i];
        }
        if (auto problem = option->take(given, value.value_or(""))) return harmless(*problem);
    }
    return std::nullopt;
}

}  // namespace kva::kvatool
