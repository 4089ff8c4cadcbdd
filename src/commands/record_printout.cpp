#include "commands/record_printout.h"

#include <functional>

#include "editing/name_file.h"
#include "printing/label_print.h"
#include "printing/printer_channel.h"
#include "session.h"
#include "shell/errors.h"
#include "shell/text_and_sound.h"

namespace kva::commands {

namespace {

// Begins the record at place on the channel and prints it with Esc
// looked for; see print_label_record.
bool print_one_record(Session& s, printing::RecordPlace place,
                      const std::function<bool(const printing::GoOn&)>& print) {
    const printing::GoOn go_on = [&s] { return !shell::esc_pressed(s); };
    printing::begin_record(s.printer, place);
    try {
        return print(go_on);
    } catch (const printing::LetterTooLong&) {
        s.error_code = shell::NOT_ASCII_ERROR;
    } catch (const printing::ReadFailure& e) {
        s.error_code = e.number();
    } catch (const platform::DeviceError&) {
        s.error_code = shell::PRINTER_ERROR;
    }
    shell::report_error(s);
    // The fallback report goes straight to the printer as a line of its own.
    if (shell::message_for_error(s.error_code) == 0) printing::line_ended_outside(s.printer);
    return false;
}

void read_name(Session& s) {
    printing::reading([&] { editing::read_current_record(s); });
}

}  // namespace

bool print_label_record(Session& s, int set_number, const printing::LabelLayout& layout) {
    return print_one_record(s, {set_number, s.editor.current_pos}, [&](const printing::GoOn& go_on) {
        read_name(s);
        return printing::print_label_block(s.printer, s.editor.current_record, layout, go_on);
    });
}

bool print_letter_record(Session& s, printing::OpenLetter& letter, const printing::LetterLayout& layout) {
    return print_one_record(s, {1, s.editor.current_pos}, [&](const printing::GoOn& go_on) {
        printing::ready_letter(s.io.disk, letter, layout.file_name);
        try {
            read_name(s);
        } catch (const platform::DeviceError&) {
            letter.close();  // read afresh for the next letter
            throw;
        }
        return printing::merge_letter(s.printer, letter, s.editor.current_record, layout, go_on);
    });
}

}  // namespace kva::commands
