// An LDIF file given to kvatool import, into a new name file. Read whole
// and handed over in small pieces (as a pipe gives it, the first a single
// byte), it must give the same entries and the same notes; the entries come
// in the order of their lines, numbered from 1; the notes and the text the
// entries hold grow at most with the bytes of the text; and the count the
// import tells is the count the name file holds, reopened, and no more than
// the entries read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string_view>
#include <vector>

#include "fuzz/contact_reading.h"
#include "fuzz/fuzz_support.h"
#include "kvatool/kvatool.h"
#include "kvatool/ldif.h"
#include "kvatool/name_files.h"
#include "namefile/index_io.h"

namespace {

using namespace kva;

constexpr const char* TARGET = "kvatool_ldif";

using Reading = fuzz::Reading<kvatool::LdifEntry>;

Reading read(const std::string& text, bool in_pieces) {
    return fuzz::read_entries<kvatool::LdifReader, kvatool::LdifEntry>(text, in_pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!kvatool::looks_like_ldif(text.substr(0, 4096))) return 0;  // read as CSV or vCard; other targets'
    static const std::string ldif_path = fuzz::scratch_path("entries.ldif");
    static const std::string name_path = fuzz::scratch_path("NAMES");
    fuzz::write_file(ldif_path, text);
    std::remove(name_path.c_str());

    const Reading whole = read(text, false), pieces = read(text, true);
    const std::size_t notes_bound = 64 * size + 4096;
    if (whole.notes.size() > notes_bound) fuzz::broken(TARGET, "the reader's notes outgrow the text");
    if (whole.notes != pieces.notes) fuzz::broken(TARGET, "in pieces the notes differ");
    if (whole.entries.size() != pieces.entries.size()) fuzz::broken(TARGET, "in pieces another count of entries");
    std::size_t held_bytes = 0;
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
        const kvatool::LdifEntry &a = whole.entries[i], &b = pieces.entries[i];
        if (a.line != b.line || a.number != b.number || a.contact.formatted_name != b.contact.formatted_name ||
            a.contact.note != b.contact.note || a.contact.addresses.size() != b.contact.addresses.size() ||
            a.contact.phones.size() != b.contact.phones.size())
            fuzz::broken(TARGET, "in pieces entry " + std::to_string(i + 1) + " reads otherwise");
        if (i > 0 && (a.line <= whole.entries[i - 1].line || a.number <= whole.entries[i - 1].number))
            fuzz::broken(TARGET, "entry " + std::to_string(i + 1) + " does not come after the one before it");
        held_bytes += fuzz::held(a.contact);
    }
    if (held_bytes > 4 * size) fuzz::broken(TARGET, "the entries hold more text than the file");

    std::ostringstream out, err;
    kvatool::import_csv(ldif_path, name_path, {}, out, err);
    if (err.str().size() > notes_bound + ldif_path.size() + name_path.size())
        fuzz::broken(TARGET, "the import's notes outgrow the text");
    static const std::regex imported(R"(^kvatool: (\d+) names? imported into .* \((\d+) in the file\)$)");
    std::smatch m;
    const std::string said = out.str().substr(0, out.str().find('\n'));
    const long in_file = fuzz::names_in(TARGET, name_path);
    if (std::regex_match(said, m, imported)) {
        if (std::stol(m[2]) != in_file) fuzz::broken(TARGET, "the count in the file is not the one told");
        if (std::stol(m[1]) != in_file) fuzz::broken(TARGET, "the file holds another count of names than imported");
        if (in_file > static_cast<long>(whole.entries.size()))
            fuzz::broken(TARGET, "more names imported than entries read");
    } else {
        if (err.str().empty()) fuzz::broken(TARGET, "the import neither imported nor said why");
        if (in_file != 0) fuzz::broken(TARGET, "a failed import into a new file left names in it");
    }
    return 0;
}
