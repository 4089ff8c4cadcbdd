// kvatool check: is a name file sound, and does its stored index agree
// with its records?
#include "kvatool/kvatool.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kvatool/name_files.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"

namespace kva::kvatool {

namespace {

using namefile::NameIndex;
using namefile::NameRecord;

// The words complete the line "stored index intact: no, ..." of the report. For an intact index
// the caller writes "yes" and does not use the text given here.
const char* damage_text(namefile::IndexDamage d) {
    switch (d) {
        case namefile::IndexDamage::none: return "intact";
        case namefile::IndexDamage::no_end_mark: return "it has no end marker";
        case namefile::IndexDamage::too_many_entries: return "it lists more than 1800 entries";
        case namefile::IndexDamage::slot_out_of_range: return "an entry's slot is out of range";
        case namefile::IndexDamage::slot_held_twice: return "a slot is listed twice";
        case namefile::IndexDamage::slot_missing: return "a slot is missing from it";
        case namefile::IndexDamage::records_missing: return "the file ends before the names it lists";
    }
    return "damaged";
}

}  // namespace

// Findings go to out, while failures to find or read the file go to err. The result is EXIT_OK
// only if every check passed; most findings clear sound and let the report go on, so that one run
// shows as much as possible.
int check_name_file(const std::string& name_file, std::ostream& out, std::ostream& err) {
    const std::string name_path = resolve_name_file(name_file, err);
    if (std::string why = missing_file_words(path_kind(name_path)); !why.empty()) {
        err << "kvatool: " << harmless(name_path) << ": " << why << "\n";
        return EXIT_FAILED;
    }
    try {
        auto file = read_in_runs(open_path_records(name_path, true));
        bool sound = true;
        out << harmless(name_path) << ":\n";
        const std::int64_t size = file->size();
        // With 256-byte records, a file of 1000 bytes has 232 left over. This is noted, and the
        // check goes on with the slots that slots_in_file counts.
        if (size % platform::RECORD_BYTES != 0) {
            out << "  size: " << size << " bytes, not a whole number of 256-byte records\n";
            sound = false;
        }
        // The first record is looked at before any slot is read, since without its tag the rest
        // cannot be taken for name records.
        namefile::IndexRecord first = namefile::read_index_record(*file, 0);
        if (first.tag != namefile::HEADER_TAG) {
            out << "  not a name file\n";
            return EXIT_FAILED;
        }
        out << "  name file: yes\n";

        // The name records are the truth, read as the rebuild reads them:
        // every slot up to the file's length; a record with no name is a
        // free slot.
        // Of each slot only what it holds and its keys are kept.
        using namefile::SlotContent;
        struct Slot {
            SlotContent content;
            std::string alpha_key, zip_key;
        };
        std::vector<Slot> records;  // by slot, from slot 1
        int names = 0, deleted = 0;
        const int slots = namefile::slots_in_file(size);
        // A negative count would turn into a huge size in the cast, hence the lower bound of 0.
        records.reserve(static_cast<std::size_t>(std::max(slots, 0)));
        // One record serves for all slots and is overwritten on each turn, so what is needed later
        // is copied into records.
        NameRecord record;
        for (int slot = 1; slot <= slots; ++slot) {
            namefile::read_name_record(*file, slot, record);
            const SlotContent content = namefile::slot_content(record);
            records.push_back({content, record[namefile::F_ALPHA_KEY], record[namefile::F_ZIP_KEY]});
            if (content == SlotContent::name) ++names;
            if (content == SlotContent::deleted) ++deleted;
        }
        // Takes any slot number, also one from an index entry that points past the end of the
        // file; such a slot counts as empty.
        auto content_of = [&](int slot) {
            return slot >= 1 && slot <= slots ? records[static_cast<std::size_t>(slot - 1)].content : SlotContent::empty;
        };

        // An index marked so is not examined further. The file then needs attention even if its
        // records are fine, but the names are still counted below.
        if (first.first_five == namefile::BAD_MARK) {
            out << "  stored index: out of date (it is rebuilt from the name records when the file is opened)\n";
            sound = false;
        } else {
            out << "  stored index: current\n";
            auto index = std::make_unique<NameIndex>();
            namefile::IndexDamage damage = namefile::read_stored_index(*file, *index);
            std::string intact = damage == namefile::IndexDamage::none ? "yes" : std::string("no, ") + damage_text(damage);
            // The names in the order of their keys. Deleted entries go behind
            // every name, but a file stored before that rule may hold them
            // between names; its index is sorted when the file is opened.
            const namefile::IndexEntry* last_name = nullptr;
            // A damaged index is not walked at all, as the damage is part of the loop's condition.
            for (int p = 1; damage == namefile::IndexDamage::none && p <= index->entry_count; ++p) {
                const namefile::IndexEntry& e = index->at(p);
                if (namefile::is_deleted(e)) continue;
                // Equal keys may follow each other. The comparison is with the last entry that was
                // not deleted, so with ADAMS, a deleted entry and BAKER, BAKER is compared with
                // ADAMS.
                if (last_name && last_name->alpha_key > e.alpha_key) {
                    intact = "no, out of alphabetical order at position " + std::to_string(p);
                    break;
                }
                last_name = &e;
            }
            out << "  stored index intact: " << intact << "\n";
            sound = sound && intact == "yes";
            // An index that is only out of order is still compared with the records, since this
            // comparison does not depend on the order.
            if (damage == namefile::IndexDamage::none) {
                std::string agrees = "yes";
                const int count = index->entry_count;
                // Only the first disagreement is told: any text but "yes" ends this loop and keeps
                // the next one from starting.
                for (int p = 1; p <= count && agrees == "yes"; ++p) {
                    const namefile::IndexEntry& e = index->at(p);
                    if (content_of(e.slot) != SlotContent::name) {
                        // A deleted entry holds a free slot: a deleted record,
                        // one with no name, or one never written.
                        if (namefile::is_deleted(e)) continue;
                        agrees = "no, position " + std::to_string(p) + " lists slot " + std::to_string(e.slot) +
                                 ", which holds no name";
                        continue;
                    }
                    // The slot is within records here, because content_of gives name only for
                    // slots in range.
                    const Slot& r = records[static_cast<std::size_t>(e.slot - 1)];
                    if (e.alpha_key != r.alpha_key || e.zip_key != r.zip_key)
                        agrees = "no, the keys at position " + std::to_string(p) + " differ from those of slot " +
                                 std::to_string(e.slot);
                }
                // Looks at the slots above the entry count: with 5 entries and 7 slots, at 6 and
                // 7. This relies on an undamaged index listing each slot from 1 to its count once.
                for (int slot = count + 1; slot <= slots && agrees == "yes"; ++slot)
                    if (content_of(slot) == SlotContent::name)
                        agrees = "no, slot " + std::to_string(slot) + " holds a name the index does not list";
                out << "  agrees with the name records: " << agrees << "\n";
                sound = sound && agrees == "yes";
            }
        }
        // Free slots are all those without a name, so the deleted names are counted among them
        // too.
        out << "  names: " << names << "\n  deleted names: " << deleted
            << "\n  free slots: " << namefile::MAX_NAMES - names << "\n";
        out << "  " << (sound ? "all is well" : "needs attention") << "\n";
        return sound ? EXIT_OK : EXIT_FAILED;
    } catch (const platform::DeviceError& e) {
        // A read that fails midway lands here; lines already written to out remain, without the
        // closing verdict.
        err << "kvatool: " << harmless(name_path) << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace kva::kvatool
