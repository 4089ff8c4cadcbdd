// kvatool import of 1800 vCards, each with a photo of 24 KB in base64,
// beside the import of the same names as CSV and as vCards without
// photos. Goal: the vCards with photos in under a second, the photos
// passed over as they are read (no card is held with its photo).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kvatool/kvatool.h"
#include "namefile/name_record.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace kva;
using bench::median_ms;

namespace {

constexpr double GOAL_MS = 1000.0;
// The 24 KB are counted in encoded characters, not in bytes of picture: 24576 / 74 gives 332 whole
// lines, or 24568 characters, with the rest dropped.
constexpr int PHOTO_LINES = 24 * 1024 / 74;

struct Person {
    std::string given, family, street, city, zip, phone;
};

// The same i gives the same person, so the CSV and both vCard files hold equal names. For i = 1:
// Person1 Jonesb, zip 17919, phone 555-1001. The zip stays within 10000 to 99999, and as 7919
// shares no factor with 90000, no two of the 1800 names get the same one.
Person person(int i) {
    const char* surnames[] = {"Smith", "Jones", "Okafor", "Nakamura", "Delacroix", "Beltran", "Haddad", "Kim"};
    return {"Person" + std::to_string(i), std::string(surnames[i % 8]) + char('a' + i % 26),
            std::to_string(i) + " Main Street", "Springfield", std::to_string(10000 + (i * 7919) % 90000),
            "555-" + std::to_string(1000 + i % 9000)};
}

std::string csv_of_names() {
    std::ostringstream csv;
    csv << "name,add1,add2,phone\r\n";
    for (int i = 1; i <= namefile::MAX_NAMES; ++i) {
        Person p = person(i);
        // The city field holds a comma, so it must stand in quotes or the columns after it would
        // shift.
        csv << p.given << " " << p.family << "," << p.street << ",\"" << p.city << ", IL " << p.zip << "\","
            << p.phone << "\r\n";
    }
    return csv.str();
}

std::string vcards(bool photos) {
    std::string out;
    // The leading space marks a folded line, which continues the PHOTO property above it.
    const std::string photo_line = " " + std::string(74, 'Q') + "\r\n";
    for (int i = 1; i <= namefile::MAX_NAMES; ++i) {
        Person p = person(i);
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + p.family + ";" + p.given + ";;;\r\nFN:" + p.given + " " +
               p.family + "\r\nitem1.ADR;type=HOME;type=pref:;;" + p.street + ";" + p.city + ";IL;" + p.zip +
               ";USA\r\nTEL;type=CELL:" + p.phone + "\r\n";
        if (photos) {
            out += "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAASABIAAD\r\n";
            for (int l = 0; l < PHOTO_LINES; ++l) out += photo_line;
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "bench_contacts: " << what << " failed\n";
        std::exit(1);
    }
}

}  // namespace

int main() {
    ::setenv("KORVELLA_COUNTRY", "US", 1);
    const fs::path dir = fs::temp_directory_path() / ("kva_bench_contacts_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Input {
        const char* what;
        std::string path;
        std::string text;
    };
    // The labels are also tested at the end of the loop. Both vCard labels must keep their
    // wording, as a with_photos left at 0 would count as under the goal.
    Input inputs[] = {
        {"CSV", (dir / "names.csv").string(), csv_of_names()},
        {"vCard 3.0, no photos", (dir / "plain.vcf").string(), vcards(false)},
        {"vCard 3.0 with photos", (dir / "photos.vcf").string(), vcards(true)},
    };
    std::printf("kvatool import of %d names:\n", namefile::MAX_NAMES);
    double with_photos = 0, csv = 0;
    for (Input& in : inputs) {
        // The stream is a temporary, closed and flushed at the end of this statement, so the
        // import finds the whole text on disk.
        std::ofstream(in.path, std::ios::binary) << in.text;
        int round = 0;
        std::string target;
        std::ostringstream quiet;
        const double ms = median_ms(
            5,
            [&] {
                // A new name file each run, apart for each input.
                std::ostringstream name;
                // The index comes from the element's address, so the loop must take inputs by
                // reference. N1_2 is the third run of the second input.
                name << "N" << (&in - inputs) << "_" << round++;
                target = (dir / name.str()).string();
            },
            [&] {
                if (kvatool::import_csv(in.path, target, {}, quiet, quiet) != 0) std::cerr << quiet.str();
                // The count is written out here and must follow namefile::MAX_NAMES if that
                // changes.
                require(quiet.str().find("1800 names imported") != std::string::npos, in.what);
                // Emptied after each run, or an earlier run's success message could satisfy the
                // next check.
                quiet.str("");
            });
        std::printf("  %-28s %9.1f KB %9.1f ms  %7.1f MB/s\n", in.what, static_cast<double>(in.text.size()) / 1024,
                    ms, static_cast<double>(in.text.size()) / 1048576.0 / (ms / 1000.0));
        // Both vCard labels contain "photos", so the size tells them apart: 1800 cards of 332
        // lines of 77 bytes come to some 46 MB, while the plain cards stay well below 1 MB.
        if (in.text.size() > 1 << 20 && std::string(in.what).find("photos") != std::string::npos) with_photos = ms;
        if (std::string(in.what) == "CSV") csv = ms;
    }
    std::printf("vCards with photos against CSV: x%.1f\n", with_photos / csv);
    std::printf("goal: the vCards with photos under %.0f ms: %s\n", GOAL_MS, with_photos < GOAL_MS ? "met" : "MISSED");
    fs::remove_all(dir);
    // The exit status carries the verdict, so a script can act on a missed goal.
    return with_photos < GOAL_MS ? 0 : 1;
}
