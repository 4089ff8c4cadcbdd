#pragma once
// What must hold whenever the program is back at its main menu (and so
// after every command): the index in memory is sound, it agrees with the
// name file on disk, a crash at this moment would lose no saved name, a
// stored file reloads as it is in memory, every file on the disk opens,
// and the printouts are whole. Each check returns its problems as text;
// an empty list means it holds.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "namefile/name_record.h"
#include "reliability/printouts.h"
#include "reliability/rig.h"

namespace kva::reliability {


// Name record s of a name file's bytes (zero bytes beyond its end).
namefile::NameRecord record_at(std::string_view bytes, int slot);
// A record that holds a name: its first byte is not zero and it is not a
// deleted record.
bool holds_name(const namefile::NameRecord& r);

// No slot held by two entries; the counters agree with the index; no name
// lies beyond the count; nothing is left half-added.
std::vector<std::string> index_problems(const Session& s);

// Every name of the index is on disk with the keys the index holds, every
// deleted entry's slot holds no name, and no name on disk is held by no
// entry.
std::vector<std::string> disk_problems(const Session& s, const Files& files);

// The file as it lies on disk, opened afresh (as after a crash now), lists
// exactly the names of the index in memory; after a store it loads the
// very index that is in memory.
std::vector<std::string> reopen_problems(const Session& s, const Files& files);

// Each file of the disk opens as what it is. One row per kind of file
// the program writes; the settings file, letters and label templates join
// with a row each.
struct FileKind {
    const char* name;
    bool (*is_kind)(const std::string& key, const std::string& bytes);
    std::vector<std::string> (*problems)(const std::string& key, const std::string& bytes);
};
extern const std::vector<FileKind> FILE_KINDS;
// Files the harness put there itself (not written by the program) are
// passed over when named in foreign.
std::vector<std::string> file_problems(const Files& files, const std::set<std::string>& foreign = {});

// All of the above, and the printouts, run each time the program is back
// at its menu. What did not change since the last time (the files on disk
// and the index in memory) is not opened again.
class MenuChecker {
public:
    std::vector<std::string> problems(Rig& rig);
    const PrintoutChecker& printouts() const { return printouts_; }

private:
    Files files_;
    std::string index_;
    PrintoutChecker printouts_;
};

// The names a file lists when opened afresh (records, in index order);
// opened is false when it does not open.
struct Listing {
    bool opened = false;
    int message = 0;  // the message its opening left up
    std::vector<namefile::NameRecord> names;
};
Listing list_file(const Files& files, const std::string& file_name);

}  // namespace kva::reliability
