// kvatool check: is a name file sound, and does its stored index agree
// with its records?
#include "kvatool/kvatool.h"

#include <cstdlib>
#include <string>

#include "kvatool/name_files.h"
#include "platform/shared/device_error.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"

namespace kva::kvatool {

namespace {

using namefile::NameIndex;
using namefile::NameRecord;

// The words that follow "no, " on the "stored index intact" line. The switch has no default, so a
// compiler that warns about unhandled enumerators points out a new one; the return after it covers
// a value outside the enumeration.
const char* damage_text(namefile::IndexDamage d) {
    switch (d) {
        case namefile::IndexDamage::none: return "intact";
        case namefile::IndexDamage::no_end_mark: return "it has no end marker";
        case namefile::IndexDamage::too_many_entries: return "it lists more than 1800 entries";
        case namefile::IndexDamage::slot_out_of_range: return "an entry's slot is out of range";
        case namefile::IndexDamage::slot_held_twice: return "a slot is listed twice";
        case namefile::IndexDamage::slot_missing: return "a slot is missing from it";
        case namefile::IndexDamage::records_missing: return "the file ends before the names it lists";
        case namefile::IndexDamage::name_missing: return "an entry lists a name its slot does not hold";
        case namefile::IndexDamage::keys_differ: return "an entry's keys are not its name's";
    }
    return "damaged";
}

}  // namespace

// Findings go to out, and a file that cannot be found or read is told on err. Once a check clears
// sound nothing sets it again, so EXIT_OK means that every check passed.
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
        // A partial record at the end does not stop the check: 1000 bytes are three records and
        // 232 bytes over, and the rest is still reported, though the result is already a failure.
        if (size % platform::RECORD_BYTES != 0) {
            out << "  size: " << size << " bytes, not a whole number of 256-byte records\n";
            sound = false;
        }
        // Read before the slots are counted, since its tag decides whether they mean anything. Its
        // first_five is looked at below before the record is moved into the judgement.
        namefile::IndexRecord first = namefile::read_index_record(*file, 0);
        if (first.tag != namefile::HEADER_TAG) {
            out << "  not a name file\n";
            return EXIT_FAILED;
        }
        out << "  name file: yes\n";

        // The names the file holds, counted as the rebuild reads them:
        // every slot up to the file's length; a record with no name is a
        // free slot.
        using namefile::SlotContent;
        int names = 0, deleted = 0;
        const int slots = namefile::slots_in_file(size);
        NameRecord record;
        // Slots count from 1, and one record is reused for them all. A slot that is neither a name
        // nor deleted adds to neither count.
        for (int slot = 1; slot <= slots; ++slot) {
            namefile::read_name_record(*file, slot, record);
            const SlotContent content = namefile::slot_content(record);
            if (content == SlotContent::name) ++names;
            if (content == SlotContent::deleted) ++deleted;
        }

        if (first.first_five == namefile::BAD_MARK) {
            out << "  stored index: out of date (it is rebuilt from the name records when the file is opened)\n";
            sound = false;
        } else {
            out << "  stored index: current\n";
            // The judgement opening makes: damage has the index rebuilt,
            // disorder has it sorted.
            auto index = std::make_unique<NameIndex>();
            // Fills index as well as the verdict, and slot_at below reads its entries from there.
            // first is moved from here and must not be used afterwards.
            const namefile::IndexVerdict verdict = namefile::judge_stored_index(*file, *index, std::move(first));
            using namefile::IndexDamage;
            // These two kinds set an entry against its record, so they are told on the "agrees"
            // line and leave the "intact" line to the index's own form.
            const bool about_records =
                verdict.damage == IndexDamage::name_missing || verdict.damage == IndexDamage::keys_differ;
            std::string intact = "yes";
            if (verdict.damage != IndexDamage::none && !about_records)
                intact = std::string("no, ") + damage_text(verdict.damage);
            else if (verdict.out_of_order_at != 0)
                intact = "no, out of alphabetical order at position " + std::to_string(verdict.out_of_order_at);
            else if (verdict.renewed_at != 0)
                intact = "no, the name at position " + std::to_string(verdict.renewed_at) +
                         " is held under a mark's key (opening keys it anew and sorts the index)";
            out << "  stored index intact: " << intact << "\n";
            // The text doubles as the result: any wording other than exactly "yes" fails the
            // check.
            sound = sound && intact == "yes";
            if (verdict.damage == IndexDamage::none || about_records) {
                std::string agrees = "yes";
                // The sign of a stored slot is dropped for display, so -12 is told as slot 12.
                auto slot_at = [&](int p) { return std::to_string(std::abs(static_cast<int>(index->at(p).slot))); };
                if (verdict.damage == IndexDamage::name_missing)
                    agrees = "no, position " + std::to_string(verdict.position) + " lists slot " +
                             slot_at(verdict.position) + ", which holds no name";
                else if (verdict.damage == IndexDamage::keys_differ)
                    agrees = "no, the keys at position " + std::to_string(verdict.position) +
                             " differ from those of slot " + slot_at(verdict.position);
                out << "  agrees with the name records: " << agrees << "\n";
                sound = sound && agrees == "yes";
            }
        }
        // Free slots are counted against the most names a file can hold, not its present length:
        // with 10 names and 3 deleted ones, MAX_NAMES - 10 are free, the 3 among them.
        out << "  names: " << names << "\n  deleted names: " << deleted
            << "\n  free slots: " << namefile::MAX_NAMES - names << "\n";
        out << "  " << (sound ? "all is well" : "needs attention") << "\n";
        return sound ? EXIT_OK : EXIT_FAILED;
    } catch (const platform::DeviceError& e) {
        // Findings written to out before the error stay there, without the closing verdict line.
        err << "kvatool: " << harmless(name_path) << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace kva::kvatool
