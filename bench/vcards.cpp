// kvatool's vCard and CSV paths beside a terminal address book (abook) on
// the same 1800 names, each figure a median of runs taken in turn with the
// peer's, and the ratio kvatool / abook (at most 1 is the goal):
//   - import of 1800 vCards (abook --convert from vcard);
//   - export of 1800 names as vCards (abook --convert to vcard);
//   - import of 1800 vCards that each hold a photo of 20 KB;
//   - import of 1800 CSV rows, in CPU time (user and system).
// Both programs read the same files and write into the bench folder only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace kva::bench;

constexpr int NAMES = 1800;
constexpr int RUNS = 15;
constexpr int PHOTO_BYTES = 20 * 1024;

struct Person {
    std::string given, family, street, city, zip, phone, email;
};

Person person(int i) {
    const char* surnames[] = {"Smith", "Jones", "Okafor", "Nakamura", "Delacroix", "Beltran", "Haddad", "Kim"};
    return {"Person" + std::to_string(i), std::string(surnames[i % 8]) + char('a' + i % 26),
            std::to_string(i + 1) + " Main Street", "Springfield", std::to_string(10000 + (i * 7919) % 90000),
            "555-" + std::to_string(1000 + i % 9000), "p" + std::to_string(i) + "@example.org"};
}

// The cards as a phone's address book writes them (vCard 3.0, CRLF).
std::string vcards(bool photos) {
    std::string out;
    std::string photo;
    if (photos) {
        const std::string line = " " + std::string(74, 'Q') + "\r\n";
        photo = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAASABIAAD\r\n";
        for (int l = 0; l < PHOTO_BYTES / 74; ++l) photo += line;
    }
    for (int i = 0; i < NAMES; ++i) {
        Person p = person(i);
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + p.family + ";" + p.given + ";;;\r\nFN:" + p.given + " " +
               p.family + "\r\nitem1.ADR;type=HOME;type=pref:;;" + p.street + ";" + p.city + ";IL;" + p.zip +
               ";USA\r\nTEL;type=CELL:" + p.phone + "\r\nEMAIL;type=INTERNET:" + p.email + "\r\n" + photo +
               "END:VCARD\r\n";
    }
    return out;
}

void write_files(const fs::path& folder) {
    std::ofstream csv(folder / "names.csv"), book(folder / "addressbook");
    csv << "name,add1,add2,add3,phone,misc1\n";
    book << "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
    for (int i = 0; i < NAMES; ++i) {
        Person p = person(i);
        csv << p.given << " " << p.family << "," << p.street << ",,\"" << p.city << ", IL " << p.zip << "\","
            << p.phone << "," << p.email << "\n";
        book << "\n[" << i << "]\nname=" << p.given << " " << p.family << "\nemail=" << p.email
             << "\naddress=" << p.street << "\ncity=" << p.city << "\nstate=IL\nzip=" << p.zip
             << "\nphone=" << p.phone << "\n";
    }
    std::ofstream(folder / "cards.vcf", std::ios::binary) << vcards(false);
    std::ofstream(folder / "photos.vcf", std::ios::binary) << vcards(true);
    std::ofstream(folder / "abookrc") << "";
}

// Runs a command to its end with its output thrown away; the CPU time in
// ms (user and system) that it took.
double run_cpu_ms(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<std::string> abook_convert(const fs::path& folder, const char* from, const fs::path& in, const char* to,
                                       const fs::path& out) {
    return {"abook", "-C", (folder / "abookrc").string(), "--convert", "--informat", from, "--infile", in.string(),
            "--outformat", to, "--outfile", out.string()};
}

void line(const char* what, double ours, double peer, const char* unit) {
    std::printf("%-46s %9.2f %s   abook %9.2f %s   ratio %.2f\n", what, ours, unit, peer, unit, ours / peer);
}

}  // namespace

// With a folder named, the inputs and the last run's outputs are left there
// (to compare the outputs of two builds byte for byte).
int main(int argc, char** argv) {
    char pattern[] = "/tmp/kva-bench-vcards-XXXXXX";
    const bool keep = argc > 1;
    if (keep) fs::create_directories(argv[1]);
    else if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path f = keep ? fs::path(argv[1]) : fs::path(pattern);
    fs::remove(f / "NAMES");
    write_files(f);
    run_ms({KVATOOL, "import", (f / "names.csv").string(), (f / "NAMES").string()});

    std::vector<double> import_k, import_a, export_k, export_a, photos_k, photos_a, csv_k, csv_a;
    for (int i = 0; i < RUNS; ++i) {
        // Neither program writes over a file: each run writes new ones.
        for (const char* made : {"IMPORTED", "PHOTOS", "FROMCSV", "out.vcf", "converted", "photos-converted",
                                 "csv-converted", "peer.vcf"})
            fs::remove(f / made);
        import_k.push_back(run_ms({KVATOOL, "import", (f / "cards.vcf").string(), (f / "IMPORTED").string()}));
        import_a.push_back(run_ms(abook_convert(f, "vcard", f / "cards.vcf", "abook", f / "converted")));
        export_k.push_back(run_ms({KVATOOL, "export", (f / "NAMES").string(), (f / "out.vcf").string()}));
        export_a.push_back(run_ms(abook_convert(f, "abook", f / "addressbook", "vcard", f / "peer.vcf")));
        photos_k.push_back(run_ms({KVATOOL, "import", (f / "photos.vcf").string(), (f / "PHOTOS").string()}));
        photos_a.push_back(run_ms(abook_convert(f, "vcard", f / "photos.vcf", "abook", f / "photos-converted")));
        csv_k.push_back(run_cpu_ms({KVATOOL, "import", (f / "names.csv").string(), (f / "FROMCSV").string()}));
        csv_a.push_back(run_cpu_ms(abook_convert(f, "csv", f / "names.csv", "abook", f / "csv-converted")));
    }
    std::printf("%d names, median of %d runs each\n", NAMES, RUNS);
    line("import 1800 vCards", median(import_k), median(import_a), "ms");
    line("export 1800 vCards", median(export_k), median(export_a), "ms");
    line("import 1800 vCards with 20 KB photos", median(photos_k), median(photos_a), "ms");
    line("import 1800 CSV rows, CPU time", median(csv_k), median(csv_a), "ms");
    if (!keep) fs::remove_all(f);
    return 0;
}
