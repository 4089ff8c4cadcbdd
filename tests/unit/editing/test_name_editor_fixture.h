#pragma once
// A session with a stored name file A:CLUB loaded, as after R, and helpers
// to run the name editor and the file commands on scripted keys.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/name_editor.h"
#include "editing/name_file.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/name_record.h"
#include "shell/layout.h"
#include "support/fake_platform.h"

namespace kva::test {

using ToneList = std::vector<std::pair<int, double>>;
inline const ToneList ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};
inline const ToneList OK_BEEP = {{750, 0.8}, {1000, 0.8}, {750, 0.8}};

inline std::string padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

// A name with the fields given, the others empty.
inline namefile::NameRecord name_of(const std::string& name, const std::string& add1 = "",
                                    const std::string& add3 = "", const std::string& code = "") {
    namefile::NameRecord r;
    r[namefile::F_NAME] = name;
    r[namefile::F_ADD1] = add1;
    r[namefile::F_ADD3] = add3;
    r[namefile::F_CODE] = code;
    return r;
}

// The name file in memory with its writes failing on demand (reads work).
class FlakyWrites : public platform::RecordFile {
public:
    explicit FlakyWrites(std::unique_ptr<platform::RecordFile> file) : inner(std::move(file)) {}
    void read(int record, platform::RecordBytes& out) override { inner->read(record, out); }
    void write(int record, const platform::RecordBytes& bytes) override {
        if (failures != 0) {
            if (failures > 0) --failures;
            throw platform::DeviceError(number);
        }
        inner->write(record, bytes);
    }
    void sync() override { inner->sync(); }
    std::int64_t size() override { return inner->size(); }

    std::unique_ptr<platform::RecordFile> inner;
    int failures = -1;  // writes still to fail; -1: all of them
    int number = platform::ERR_DISK_FULL;
};

class EditorTest : public ::testing::Test {
protected:
    // Writes the names into a new file A:CLUB through the index, stores it
    // and opens it again as R does.
    void load_file(const std::vector<namefile::NameRecord>& names) {
        editing::clear_index(s);
        namefile::close_name_file(s.names);
        rig.disk.files.erase("A:CLUB");  // new, also when a test loads a second list
        s.names.file_name = "A:CLUB";
        editing::open_name_file(s, namefile::OPEN_NEW);
        for (const auto& r : names) {
            s.editor.add_mode = 1;
            s.editor.current_record = r;
            namefile::make_alpha_key(s.editor.current_record);
            namefile::make_zip_key(s.editor.current_record);
            editing::write_current_record(s);
        }
        s.editor.add_mode = 0;
        editing::sort_alpha(s);
        editing::store_index(s);
        editing::clear_index(s);
        s.names.file_name = "A:CLUB";
        editing::open_name_file(s, namefile::OPEN_EXISTING);
        namefile::count_names(s.names);
        s.names.selected_count = 0;
        settle();
    }

    // A new empty file in memory, the editor about to add its first name.
    void new_file(const std::string& name) {
        editing::clear_index(s);
        s.names.file_name = name;
        editing::open_name_file(s, namefile::OPEN_NEW);
        namefile::count_names(s.names);
        s.names.selected_count = 0;
        s.editor.add_mode = 1;
        settle();
    }

    FlakyWrites& flaky_writes(int failures, int number) {
        auto file = std::make_unique<FlakyWrites>(std::move(s.names.file));
        file->failures = failures;
        file->number = number;
        FlakyWrites& flaky = *file;
        s.names.file = std::move(file);
        return flaky;
    }

    // Forgets what the set-up showed and sounded.
    void settle() {
        shell::show_message(s, 0);
        s.error_code = 0;
        rig.sound.tones.clear();
        rig.printer.output.clear();
    }

    // Runs work on the keys queued so far; true when it returned, false
    // when it was still waiting for a key.
    bool run(const std::function<void()>& work) {
        try {
            work();
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }
    bool edit() { return run([&] { editing::edit_names(s); }); }

    FakeKeyboard& keys() { return rig.keyboard; }

    // A field of the form as it stands on the screen (field 1 to 9).
    std::string on_form(int field) {
        static const int widths[] = {0, 30, 30, 30, 30, 25, 25, 25, 25, 4};
        return rig.console.text_at(field + 7, 14, widths[field]);
    }
    std::string form_name() { return on_form(1); }

    // The record of the entry at pos, as on disk.
    namefile::NameRecord stored_at(int pos) {
        return namefile::read_name_record(*s.names.file, std::abs(s.names.at(pos).slot));
    }
    // The position of the entry whose stored NAME begins with name.
    int pos_of(const std::string& name) {
        for (int p = 1; p <= s.names.entry_count; ++p)
            if (stored_at(p)[namefile::F_NAME].starts_with(name)) return p;
        ADD_FAILURE() << "no name begins with " << name;
        return 1;
    }

    TestRig rig;
    Session& s = rig.session;
};

}  // namespace kva::test
