// A name file handed to the program: retrieved with R, paged through with
// E from its first name to its last, stored with S, retrieved and paged
// again. Every intact name record must be listed (unless the file is
// refused with a message), nothing else may be listed, and after the store
// the file must list the same names again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

#include "commands/main_menu.h"
#include "editing/editor_state.h"
#include "fuzz/fuzz_support.h"
#include "namefile/name_index.h"
#include "reliability/rig.h"
#include "reliability/screens.h"
#include "session.h"

namespace {

using namespace kva;
using platform::Key;

constexpr const char* TARGET = "namefile_open";
constexpr int MAX_KEYS = 20000;

struct Paging {
    bool opened = false;
    namefile::FileState state = namefile::NO_FILE;
    std::map<int, std::pair<int, namefile::NameRecord>> shown;  // position: slot and record on the form
    std::set<int> names_of_index;  // positions of the index that hold names, as the editor began
    bool stored = false;
};

// R NAMES, then E and PgDn until the form shows no new position, F6, and
// S when store is set.
Paging retrieve_and_page(reliability::Rig& rig, bool store) {
    Paging out;
    enum class Step { retrieve, type_name, edit, page, store, done } step = Step::retrieve;
    int last_pos = -1;
    int keys = 0;
    std::vector<Key> pending;
    rig.keyboard.next = [&]() -> Key {
        if (++keys > MAX_KEYS) fuzz::broken(TARGET, "paging does not come to an end");
        Session& s = rig.session();
        for (;;) {
            if (!pending.empty()) {
                Key k = pending.front();
                pending.erase(pending.begin());
                return k;
            }
            const bool at_menu = reliability::menu_showing(rig);
            switch (step) {
                case Step::retrieve:
                    step = Step::type_name;
                    return Key::character('R');
                case Step::type_name:
                    for (char c : std::string("NAMES\r")) pending.push_back(Key::character(static_cast<std::uint8_t>(c)));
                    step = Step::edit;
                    continue;
                case Step::edit:
                    if (!at_menu) fuzz::broken(TARGET, "R does not come back to the menu");
                    out.state = s.names.file_state;
                    out.opened = out.state != namefile::NO_FILE;
                    if (!out.opened) throw kva::test::ScriptEnd();
                    step = Step::page;
                    return Key::character('E');
                case Step::page:
                    if (at_menu) {
                        step = store ? Step::store : Step::done;
                        continue;
                    }
                    if (last_pos == -1)
                        for (int p = 1; p <= s.names.entry_count; ++p)
                            if (!namefile::is_deleted(s.names.at(p))) out.names_of_index.insert(p);
                    if (s.editor.add_mode == 0 && s.editor.shown_pos != last_pos) {
                        last_pos = s.editor.shown_pos;
                        out.shown[last_pos] = {std::abs(s.names.at(last_pos).slot), s.editor.current_record};
                        return Key::scan(platform::SCAN_PGDN);
                    }
                    return Key::scan(platform::SCAN_F6);
                case Step::store:
                    step = Step::done;
                    return Key::character('S');
                case Step::done:
                    out.stored = s.areas.message_showing == 8;
                    throw kva::test::ScriptEnd();
            }
        }
    };
    try {
        commands::run_program(rig.session());
    } catch (const kva::test::ScriptEnd&) {
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    reliability::Rig rig;
    rig.session().settings.beeps_off = 1;
    rig.disk.files["A:NAMES"] = bytes;

    const Paging first = retrieve_and_page(rig, true);
    if (!first.opened) return 0;  // refused with a message: the whole file is reported
    // The editor shows every name of the index, whatever the index holds.
    for (int p : first.names_of_index)
        if (!first.shown.count(p)) fuzz::broken(TARGET, "paging passes over position " + std::to_string(p));
    std::map<int, namefile::NameRecord> listed;
    for (const auto& [pos, shown] : first.shown) {
        if (listed.count(shown.first)) fuzz::broken(TARGET, "slot " + std::to_string(shown.first) + " listed twice");
        listed[shown.first] = shown.second;
    }
    for (const fuzz::IntactName& name : fuzz::intact_names(bytes)) {
        auto it = listed.find(name.slot);
        if (it != listed.end() && it->second == name.record) {
            listed.erase(it);
            continue;
        }
        fuzz::broken(TARGET, "the intact name in slot " + std::to_string(name.slot) + " is not listed");
    }
    for (const auto& [slot, record] : listed)
        fuzz::broken(TARGET, "slot " + std::to_string(slot) + " is listed but holds no intact name");

    if (!first.stored) fuzz::broken(TARGET, "S did not store the file");
    rig.restart();
    rig.session().settings.beeps_off = 1;
    const Paging second = retrieve_and_page(rig, false);
    if (!second.opened || second.state != namefile::FILE_STORED) fuzz::broken(TARGET, "the stored file does not load");
    auto names = [](const Paging& p) {
        std::multiset<std::string> out;
        for (const auto& [pos, shown] : p.shown) {
            std::string all;
            for (const std::string& f : shown.second.fields) all += f;
            out.insert(all);
        }
        return out;
    };
    if (names(first) != names(second)) fuzz::broken(TARGET, "stored and retrieved again, the file lists other names");
    return 0;
}
