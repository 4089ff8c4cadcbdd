// Name-file operations on a full file of 1800 names in a real temporary
// file, each beside the time it takes to read the file's bytes once.
// Goal: every operation under 10 ms, an open under 1 ms. An open checks
// more than it reads (the keys, every slot once, no name left unlisted),
// so its ratio to the raw read is shown, not held to.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "namefile/sorting.h"
#include "kvatool/duplicates.h"
#include "kvatool/kvatool.h"
#include "kvatool/path_file.h"
#include "kvatool/name_files.h"
#include "namefile/index_io.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace kva;
using bench::median_ms;

namespace {

// Builds a CSV in memory, imports it to get the file FULL, then times work on FULL or on copies of
// it and collects one Line per measurement. Each measurement pairs a preparing step with the step
// to be timed, so the state a round needs is set up again before it. Checks through require stand
// beside the timings, because a fast operation that failed or took another path would give a
// meaningless number. The last block edits FULL itself, so it comes after the blocks that need it
// as imported. The table is judged and printed at the end.
constexpr double GOAL_MS = 10.0;
constexpr double OPEN_GOAL_MS = 1.0;

// The buffer is sized once, outside the timed step, so a round costs an open, the reads and a
// close. The result is the divisor of the ratios in the final table.
double raw_read_ms(const std::string& path) {
    std::vector<char> buffer(static_cast<std::size_t>(fs::file_size(path)));
    return median_ms(51, nullptr, [&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        while (done < buffer.size()) {
            ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
            // pread may return fewer bytes than asked for, so the loop goes on from done; zero
            // (end of file) or an error ends it.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

// zip: the one zip code of every name, or 0 for one drawn at random each.
std::string csv_of_names(int count, int zip = 0) {
    std::ostringstream csv;
    csv << "name,add1,add3,phone,code\r\n";
    // The fixed seed gives the same rows on every run, so timings of different runs compare like
    // with like.
    std::mt19937 random(1);
    const char* surnames[] = {"Smith", "Jones", "Okafor", "Nakamura", "Delacroix", "Beltran", "Haddad", "Kim"};
    for (int i = 1; i <= count; ++i) {
        // The row number keeps names distinct. Drawn zip codes run from 10000 to 99999, and phone
        // endings for 1800 rows from 1001 to 2800. The last column cycles through 1 to 20: row 19
        // gets 20, row 20 gets 1. The city field is quoted because it holds a comma.
        csv << "Person " << i << " " << surnames[random() % 8] << char('a' + random() % 26) << ","
            << i << " Main Street,\"Springfield, IL " << (zip != 0 ? zip : 10000 + static_cast<int>(random() % 90000))
            << "\",555-" << 1000 + i % 9000
            << "," << 1 + i % 20 << "\r\n";
    }
    return csv.str();
}

// Mixes the index in memory only; the records in the file stay where they are. Both flags are set
// because a shuffle breaks the alphabetical and the zip order alike.
void shuffle_index(namefile::NameIndex& n, std::mt19937& random) {
    // Names sit at positions 1 to entry_count, so entry 0 is left out of the shuffle.
    std::shuffle(n.entries.begin() + 1, n.entries.begin() + 1 + n.entry_count, random);
    n.alpha_unsorted = true;
    n.zip_unsorted = true;
}

// Ends the process with status 1 at once, so the cleanup at the end of main does not run and the
// temporary folder stays.
void require(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "bench_namefile: " << what << " failed\n";
        std::exit(1);
    }
}

struct Line {
    std::string what;
    double ms;
    bool is_read;  // an open: held to the open goal as well
    // Rows given with three values take this default; a fourth value replaces it.
    double goal_ms = GOAL_MS;
};

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kva_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string csv = (dir / "names.csv").string();
    const std::string full = (dir / "FULL").string();
    // The stream is a temporary, closed at the end of this statement, so the whole CSV is on disk
    // before the import reads it.
    std::ofstream(csv, std::ios::binary) << csv_of_names(namefile::MAX_NAMES);
    std::ostringstream quiet;

    std::vector<Line> lines;
    int import_round = 0;
    std::string import_target;
    // Every round imports into a new name (IMPORT0, IMPORT1 and so on), so none meets the file of
    // an earlier one. import_target is left naming the last.
    lines.push_back({"kvatool import of 1800 rows",
                     median_ms(
                         7, [&] { import_target = (dir / ("IMPORT" + std::to_string(import_round++))).string(); },
                         [&] { require(kvatool::import_csv(csv, import_target, {}, quiet, quiet) == 0, "import"); }),
                     false});
    fs::copy_file(import_target, full);
    const double raw = raw_read_ms(full);

    {
        // Both read the whole file: in runs of records, not one per record.
        std::ostringstream csv_out;
        // The output is emptied before each round, so it does not pile up from one to the next.
        lines.push_back({"kvatool export of 1800 names (to memory)",
                         median_ms(21, [&] { csv_out.str(""); },
                                   [&] { require(kvatool::export_csv(full, csv_out, quiet) == 0, "export"); }),
                         false});
        std::ostringstream report;
        lines.push_back({"kvatool check of 1800 names",
                         median_ms(21, [&] { report.str(""); },
                                   [&] { require(kvatool::check_name_file(full, report, quiet) == 0, "check"); }),
                         false});
        lines.push_back({"kvatool duplicates of 1800 names",
                         median_ms(21, [&] { report.str(""); },
                                   [&] { require(kvatool::list_duplicates(full, report, quiet) == 0, "duplicates"); }),
                         false});
        // The most work it can have: every name shares one zip code, so
        // each is compared with every other (1.6 million pairs).
        const std::string one_zip_csv = (dir / "one_zip.csv").string(), one_zip = (dir / "ONEZIP").string();
        std::ofstream(one_zip_csv, std::ios::binary) << csv_of_names(namefile::MAX_NAMES, 62701);
        require(kvatool::import_csv(one_zip_csv, one_zip, {}, quiet, quiet) == 0, "import of one zip");
        // 1800 names make 1800 * 1799 / 2 = 1,619,100 pairs, hence a goal of its own, 250 ms.
        lines.push_back({"kvatool duplicates of 1800 names of one zip code",
                         median_ms(5, [&] { report.str(""); },
                                   [&] { require(kvatool::list_duplicates(one_zip, report, quiet) == 0, "duplicates"); }),
                         false, 250.0});
    }
    using namefile::NameIndex;
    using namefile::OPEN_EXISTING;
    // Opens the file at path again, the index in memory dropped first.
    auto reopen = [](kvatool::NameFile& file, const std::string& path) {
        // The path is captured by value, since the returned step runs after this call has ended;
        // the file is captured by reference and must outlive the step.
        return [&file, path] {
            namefile::clear_index(file.names);
            // open_name_file is given no path, so the name must be in the index before each open.
            file.names.file_name = path;
        };
    };
    auto open = [](kvatool::NameFile& file) {
        return [&file] { namefile::open_name_file(file.disk, file.names, OPEN_EXISTING); };
    };
    {
        kvatool::NameFile file(full, true);
        const NameIndex& n = file.names;
        lines.push_back({"open with load", median_ms(51, reopen(file, full), open(file)), true});
        // FILE_STORED shows that the last open took the stored index; a rebuild leaves
        // FILE_CHANGED, as the block for it below requires.
        require(n.file_state == namefile::FILE_STORED && n.entry_count == namefile::MAX_NAMES, "load");
    }
    {
        // Each deleted entry's record is read on opening, to tell a deleted
        // name from a name of old keyed by the mark.
        const std::string holey = (dir / "HOLEY").string();
        fs::copy_file(full, holey);
        {
            // The inner block ends this NameFile before the same file is opened again for timing.
            kvatool::NameFile file(holey, false);
            NameIndex& n = file.names;
            require(namefile::open_name_file(file.disk, n, OPEN_EXISTING) == namefile::OpenOutcome::loaded, "open");
            namefile::NameRecord r;
            // Marks positions 5, 10, up to 1800: 360 names. write_name is handed the copy pos, so
            // the loop's own counter cannot change.
            for (int p = 5; p <= namefile::MAX_NAMES; p += 5) {
                int pos = p;
                namefile::read_name(n, pos, r);
                r[namefile::F_NAME] = r[namefile::F_ALPHA_KEY] = r[namefile::F_ZIP_KEY] = "|DEL|";
                namefile::write_name(n, pos, r, namefile::NewName::none);
            }
            // The new keys no longer fit the alphabetical order, so the index is sorted before it
            // is stored.
            n.alpha_unsorted = true;
            int first = 1;
            namefile::sort_alpha(n, first);
            require(namefile::store_index(n) == namefile::StoreOutcome::stored, "deleting");
        }
        kvatool::NameFile file(holey, true);
        NameIndex& n = file.names;
        lines.push_back(
            {"open with load, every fifth name deleted", median_ms(51, reopen(file, holey), open(file)), true});
        // name_count is brought up to date here; it leaves out deleted names, so 1800 - 360 = 1440
        // are expected.
        namefile::count_names(n);
        require(n.file_state == namefile::FILE_STORED && n.name_count == namefile::MAX_NAMES * 4 / 5,
                "load with deleted names");
    }
    {
        const std::string marked = (dir / "MARKED").string();
        fs::copy_file(full, marked);
        namefile::write_bad_mark(*kvatool::open_path_records(marked, false));
        kvatool::NameFile file(marked, true);
        const NameIndex& n = file.names;
        lines.push_back({"open with rebuild", median_ms(21, reopen(file, marked), open(file)), true});
        // FILE_CHANGED after the last round shows that the mark still forced a rebuild then,
        // despite the opens before it.
        require(n.file_state == namefile::FILE_CHANGED && n.entry_count == namefile::MAX_NAMES, "rebuild");
    }
    {
        kvatool::NameFile file(full, false);
        NameIndex& n = file.names;
        open(file)();
        std::mt19937 random(2);
        int pos = 1;
        // Shuffling before each round matters: otherwise every round after the first would sort
        // names already in order.
        lines.push_back({"sort_alpha from a shuffled order",
                         median_ms(21, [&] { shuffle_index(n, random); }, [&] { namefile::sort_alpha(n, pos); }),
                         false});
        lines.push_back({"sort_zip from a shuffled order",
                         median_ms(21, [&] { shuffle_index(n, random); }, [&] { namefile::sort_zip(n); }), false});
        // The last shuffle broke the alphabetical order and sort_zip sorts by another key, so the
        // order is restored before storing and editing.
        namefile::sort_alpha(n, pos);

        // Starts as a failure value, so the check below passes only if a store really succeeded.
        namefile::StoreOutcome stored = namefile::StoreOutcome::no_file;
        lines.push_back({"store_index (after edits)",
                         median_ms(
                             21, [&] { n.bad_mark_written = true; }, [&] { stored = namefile::store_index(n); }),
                         false});
        require(stored == namefile::StoreOutcome::stored, "store");
        lines.push_back({"store_index (no edits: writes the mark first)",
                         median_ms(
                             21, [&] { n.bad_mark_written = false; }, [&] { namefile::store_index(n); }),
                         false});

        namefile::NameRecord edited;
        // Reads the record afresh each round and changes its phone. A null alpha leaves the keys
        // alone. Clearing bad_mark_written makes each round start like the first edit since a
        // store.
        auto prepare_edit = [&](const char* alpha) {
            return [&n, &edited, alpha] {
                namefile::read_name(n, 900, edited);
                edited[namefile::F_PHONE] = "555-9999";
                if (alpha) edited[namefile::F_ALPHA_KEY] = alpha;
                n.bad_mark_written = false;
            };
        };
        auto write = [&] {
            int at = 900;
            namefile::write_name(n, at, edited, namefile::NewName::none);
        };
        lines.push_back({"write_name (same keys)", median_ms(51, prepare_edit(nullptr), write), false});
        int flip = 0;
        // flip alternates the key, QQQQQ in round 1, RRRRR in round 2, so no round writes the same
        // key as the one before.
        lines.push_back({"write_name (first key change)",
                         median_ms(51, [&] { prepare_edit(++flip % 2 ? "QQQQQ" : "RRRRR")(); }, write), false});
    }

    std::printf("name file of %d names, %lld bytes; raw read of its bytes: %.3f ms\n", namefile::MAX_NAMES,
                static_cast<long long>(fs::file_size(full)), raw);
    bool all_ok = true;
    for (const Line& l : lines) {
        // An open must pass both limits: 1.2 ms is SLOW although it is under 10 ms.
        bool ok = l.ms < l.goal_ms && (!l.is_read || l.ms < OPEN_GOAL_MS);
        all_ok = all_ok && ok;
        std::printf("  %-48s %8.3f ms   (raw read %.3f ms, x%.1f)  %s\n", l.what.c_str(), l.ms, raw, l.ms / raw,
                    ok ? "ok" : "SLOW");
    }
    // The 250 in this text is typed by hand and must follow the goal given with the one-zip row.
    std::printf("goal: each under %.0f ms (the duplicates of one zip code under 250 ms), an open under %.0f ms: %s\n",
                GOAL_MS, OPEN_GOAL_MS,
                all_ok ? "met" : "NOT met");
    fs::remove_all(dir);
    // The status is 0 even when a goal is missed; the printed verdict tells that.
    return 0;
}
