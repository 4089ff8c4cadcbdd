#pragma once
// The numbers of the screen text table's messages: the entries the message
// area shows (show_message) and that both programs name. A message's
// number is its entry in the table ("#8").
namespace kva::shell {

enum class Message : int {
    none = 0,
    no_file_to_edit = 3,
    file_loaded = 4,
    file_deleted = 5,
    file_renamed = 6,
    store_first = 7,
    index_stored = 8,
    sorting_alphabetically = 10,
    sorting_by_zip = 11,
    index_not_current = 12,  // the index was rebuilt
    no_names_selected = 13,
    printed = 14,
    editor_keys = 51,
    search_prompt = 52,
    no_exact_match = 53,
    multiple_matches = 54,
    delete_question = 55,
    not_a_name_file = 70,
    no_blanks_in_letter = 72,
    more_lines_than_blanks = 73,
    printer_problem = 80,  // also the message of an error without one of its own
};

// The entry of the screen text table for a message.
constexpr int number(Message m) { return static_cast<int>(m); }

}  // namespace kva::shell
