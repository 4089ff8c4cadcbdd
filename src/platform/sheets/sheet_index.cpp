#include "platform/sheets/sheet_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "platform/disk/posix_disk.h"
#include "platform/shared/unique_file.h"
#include "text/ascii_case.h"

// The index is text, a record a line, its fields apart by tabs:
//   KORVELLA sheet index 2
//   folder  PATH
//   file    NAME SIZE MODIFIED_NS CHANGED_NS   (each *.xml file, by name)
//   search  BYTES TAIL
//   BYTES of search lines, one a sheet: its texts in lower case, a tab,
//   where its record begins after the search block (TAIL: where the
//   skipped templates begin); then the records:
//   sheet   BRAND PART DESCRIPTION PAPER EQUIVALENT_OF WIDTH HEIGHT
//   kind    SHAPE WIDTH HEIGHT CORNER HOLE MARGIN   (of the sheet above)
//   layout  NX NY X0 Y0 DX DY                        (of the kind above)
//   skipped FILE SHEET REASON
//   end
// Texts have their tab, line feed, backslash and other control bytes
// written as \xHH; numbers are C hexadecimal floats, read back exactly.
namespace kva::platform {

namespace {

constexpr std::string_view INDEX_HEADER = "KORVELLA sheet index 2";
// An index larger than this is damage (glabels-data's makes about 400 KB).
constexpr std::size_t MAX_INDEX_BYTES = 16 << 20;

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const std::string hex(text.substr(i + 2, 2));
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2) return std::nullopt;
        out += static_cast<char>(value);
        i += 3;
    }
    return out;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::optional<double> number_of(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0) return std::nullopt;
    return value;
}

std::optional<long long> whole_of(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0) return std::nullopt;
    return value;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

std::optional<std::string> read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= MAX_INDEX_BYTES) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        ::close(fd);
        return bytes;
    }
    ::close(fd);
    return std::nullopt;
}

// The index mapped for reading: only the pages a look-up reads are read
// from the disk. The index is replaced whole by renaming, never rewritten
// in place, so the mapped file stays as it was.
class MappedIndex {
public:
    explicit MappedIndex(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<std::size_t>(st.st_size) <= MAX_INDEX_BYTES) {
            void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                at_ = at;
                size_ = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedIndex() {
        if (at_ != nullptr) ::munmap(at_, size_);
    }
    MappedIndex(const MappedIndex&) = delete;
    MappedIndex& operator=(const MappedIndex&) = delete;
    bool mapped() const { return at_ != nullptr; }
    std::string_view text() const { return {static_cast<const char*>(at_), size_}; }

private:
    void* at_ = nullptr;
    std::size_t size_ = 0;
};

LabelShape shape_of(long long n) {
    switch (n) {
        case 1: return LabelShape::round;
        case 2: return LabelShape::ellipse;
        case 3: return LabelShape::cd;
        default: return LabelShape::rectangle;
    }
}

long long shape_number(LabelShape shape) {
    switch (shape) {
        case LabelShape::round: return 1;
        case LabelShape::ellipse: return 2;
        case LabelShape::cd: return 3;
        case LabelShape::rectangle: break;
    }
    return 0;
}

// The field n of a record line as it stands (escaped).
std::string_view raw_field(std::string_view line, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return {};
        line.remove_prefix(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

// A field of a record line, unescaped ("" when it is not there).
std::string field_of(std::string_view line, std::size_t n) { return unescaped(raw_field(line, n)).value_or(""); }

// The texts of a sheet that a look-up matches (maker, part, description,
// paper, the part it is the same as), escaped, in ASCII lower case, blanks
// between them: one line of the index's search block.
std::string search_texts(const LabelSheet& s) {
    std::string texts = escaped(s.brand) + " " + escaped(s.part) + " " + escaped(s.description) + " " +
                        escaped(s.paper) + " " + escaped(s.equivalent_of);
    for (char& c : texts) c = ascii_lower(c);
    return texts;
}

// The index's search block: a line a sheet, its texts and where its record
// begins among the records; and the records, from where they begin.
struct IndexParts {
    std::string_view head;    // the header and the files
    std::string_view search;  // the search block
    std::string_view records;
    std::size_t tail = 0;     // where the skipped templates and the end begin
};

std::optional<IndexParts> parts_of(std::string_view text) {
    const std::size_t at = text.find("\nsearch\t");
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t line_end = text.find('\n', at + 1);
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(at + 1, line_end - at - 1);
    const auto size = whole_of(std::string(raw_field(line, 1)));
    const auto tail = whole_of(std::string(raw_field(line, 2)));
    if (!size || !tail || *size < 0 || *tail < 0 || static_cast<std::size_t>(*size) > text.size() - line_end - 1)
        return std::nullopt;
    IndexParts parts;
    parts.head = text.substr(0, at + 1);
    parts.search = text.substr(line_end + 1, static_cast<std::size_t>(*size));
    parts.records = text.substr(line_end + 1 + static_cast<std::size_t>(*size));
    parts.tail = static_cast<std::size_t>(*tail);
    if (parts.tail > parts.records.size()) return std::nullopt;
    return parts;
}

// Where the records begin (among the records) whose search line holds one
// of the words, or an escaped byte (looked at once unescaped); nothing for
// a search block that is damaged.
std::optional<std::set<std::size_t>> sheets_holding(const IndexParts& parts, const std::vector<std::string>& words,
                                                    bool look_for_escapes) {
    std::set<std::size_t> found;
    const std::string_view search = parts.search;
    bool sound = true;
    auto look = [&](std::string_view what) {
        for (std::size_t at = search.find(what); at != std::string_view::npos && sound; at = search.find(what, at + 1)) {
            std::size_t start = at;
            while (start > 0 && search[start - 1] != '\n') --start;
            const std::size_t end = search.find('\n', at);
            const std::size_t tab = search.rfind('\t', end);
            if (end == std::string_view::npos || tab == std::string_view::npos || tab < start) {
                sound = false;
                break;
            }
            if (at + what.size() > tab) continue;  // in the place, not the texts
            const auto place = whole_of(std::string(search.substr(tab + 1, end - tab - 1)));
            if (!place || *place < 0 || static_cast<std::size_t>(*place) >= parts.tail) {
                sound = false;
                break;
            }
            found.insert(static_cast<std::size_t>(*place));
        }
    };
    const std::set<std::string> distinct(words.begin(), words.end());
    for (const std::string& w : distinct)
        if (!w.empty() && w.find_first_of("\t\n") == std::string::npos) look(w);
    if (look_for_escapes) look("\\");
    if (!sound) return std::nullopt;
    return found;
}

std::string_view record_line(const IndexParts& parts, std::size_t at) {
    return parts.records.substr(at, parts.records.find('\n', at) - at);
}

// Where the sheet records that a look-up by the words takes begin: those
// whose texts hold a word, and the parts related to them as
// library_holding relates them. The words are looked for in the search
// block; only the few records they name are read further.
std::optional<std::set<std::size_t>> sheets_for_words(const IndexParts& parts,
                                                      const std::vector<std::string>& lower_words) {
    std::optional<std::set<std::size_t>> taken = sheets_holding(parts, lower_words, true);
    if (!taken) return std::nullopt;
    std::set<std::string> related;   // the keys of the originals of the sheets taken
    std::vector<std::string> names;  // their parts, to look for first
    for (std::size_t at : *taken) {
        const std::string_view line = record_line(parts, at);
        if (!line.starts_with("sheet\t")) return std::nullopt;
        const std::string original = field_of(line, 5);
        const std::string part = original.empty() ? field_of(line, 2) : original;
        related.insert(sheet_key(field_of(line, 1), part));
        names.push_back(ascii_lower(escaped(part)));
    }
    if (related.empty()) return taken;
    const std::optional<std::set<std::size_t>> candidates = sheets_holding(parts, names, false);
    if (!candidates) return std::nullopt;
    for (std::size_t at : *candidates) {
        if (taken->contains(at)) continue;
        const std::string_view line = record_line(parts, at);
        if (!line.starts_with("sheet\t")) return std::nullopt;
        const std::string brand = field_of(line, 1), original = field_of(line, 5);
        const std::string own = sheet_key(brand, field_of(line, 2));
        const std::string of = original.empty() ? own : sheet_key(brand, original);
        if (related.contains(own) || related.contains(of)) taken->insert(at);
    }
    return taken;
}

// The pieces of the index to read for the sheet records at `only`: the
// header and the files, each of those records with its kinds and layouts,
// and the skipped templates and the end.
std::vector<std::string_view> pieces_for(const IndexParts& parts, const std::set<std::size_t>& only) {
    std::vector<std::string_view> pieces{parts.head};
    for (std::size_t at : only) {
        std::size_t end = parts.records.find("\nsheet\t", at);
        end = end == std::string_view::npos || end + 1 > parts.tail ? parts.tail : end + 1;
        pieces.push_back(parts.records.substr(at, end - at));
    }
    pieces.push_back(parts.records.substr(parts.tail));
    return pieces;
}

// The index's library, or nothing when the text is not an index of the
// folder and its files as they are (stamps), read from the pieces of its
// text given (pieces_for), in order.
std::optional<LabelLibrary> parse_index(const std::vector<std::string_view>& pieces, const std::string& folder,
                                        const std::vector<FileStamp>& stamps) {
    LabelLibrary library;
    library.folder = folder;
    std::vector<FileStamp> files;
    bool header = false, folder_seen = false, ended = false;
    for (std::string_view text : pieces) {
      while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut off
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (ended) return std::nullopt;
        if (!header) {
            if (line != INDEX_HEADER) return std::nullopt;
            header = true;
            continue;
        }
        if (line.starts_with("search\t")) {
            // The search block is for look-ups by words; a whole read
            // passes over it.
            const auto size = whole_of(std::string(raw_field(line, 1)));
            if (!size || *size < 0 || static_cast<std::size_t>(*size) > text.size()) return std::nullopt;
            text.remove_prefix(static_cast<std::size_t>(*size));
            continue;
        }
        std::vector<std::string> f;
        for (std::string_view field : fields_of(line)) {
            std::optional<std::string> t = unescaped(field);
            if (!t) return std::nullopt;
            f.push_back(std::move(*t));
        }
        const std::string& kind = f[0];
        if (kind == "folder" && f.size() == 2) {
            if (f[1] != folder) return std::nullopt;
            folder_seen = true;
        } else if (kind == "file" && f.size() == 5) {
            auto size = whole_of(f[2]);
            auto modified = whole_of(f[3]);
            auto changed = whole_of(f[4]);
            if (!size || !modified || !changed) return std::nullopt;
            files.push_back({f[1], *size, *modified, *changed});
        } else if (kind == "sheet" && f.size() == 8) {
            if (files != stamps) return std::nullopt;  // stale: checked before any sheet is read
            auto width = number_of(f[6]);
            auto height = number_of(f[7]);
            if (!width || !height) return std::nullopt;
            LabelSheet sheet{f[1], f[2], f[3], f[4], f[5], *width, *height, {}};
            library.sheets.push_back(std::move(sheet));
        } else if (kind == "kind" && f.size() == 7 && !library.sheets.empty()) {
            LabelKind k;
            auto shape = whole_of(f[1]);
            std::optional<double> values[5];
            for (int i = 0; i < 5; ++i) values[i] = number_of(f[static_cast<std::size_t>(i) + 2]);
            if (!shape || !values[0] || !values[1] || !values[2] || !values[3] || !values[4]) return std::nullopt;
            k.shape = shape_of(*shape);
            k.width = *values[0];
            k.height = *values[1];
            k.corner = *values[2];
            k.hole = *values[3];
            k.margin = *values[4];
            library.sheets.back().kinds.push_back(std::move(k));
        } else if (kind == "layout" && f.size() == 7 && !library.sheets.empty() &&
                   !library.sheets.back().kinds.empty()) {
            auto nx = whole_of(f[1]);
            auto ny = whole_of(f[2]);
            std::optional<double> values[4];
            for (int i = 0; i < 4; ++i) values[i] = number_of(f[static_cast<std::size_t>(i) + 3]);
            if (!nx || !ny || *nx < 1 || *ny < 1 || *nx > MAX_SHEET_LABELS || *ny > MAX_SHEET_LABELS || !values[0] ||
                !values[1] || !values[2] || !values[3])
                return std::nullopt;
            library.sheets.back().kinds.back().layouts.push_back(
                {static_cast<int>(*nx), static_cast<int>(*ny), *values[0], *values[1], *values[2], *values[3]});
        } else if (kind == "skipped" && f.size() == 4) {
            library.skipped.push_back({f[1], f[2], f[3]});
        } else if (kind == "end" && f.size() == 1) {
            ended = true;
        } else {
            return std::nullopt;
        }
      }
    }
    if (!ended || !folder_seen || files != stamps) return std::nullopt;
    // A sheet the index holds is as sound as when it was read.
    for (const LabelSheet& sheet : library.sheets)
        if (sheet.kinds.empty() || !sheet_fault(sheet).empty()) return std::nullopt;
    return library;
}

}  // namespace

std::string sheet_index_path() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache != nullptr && cache[0] == '/') {
        folder = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.cache";
    } else {
        return "";
    }
    return folder + "/korvella/sheets.index";
}

std::optional<std::vector<FileStamp>> stamp_template_files(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<FileStamp> stamps;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(".xml")) continue;
        FileStamp stamp{std::string(name)};
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
            stamp.size = static_cast<long long>(st.st_size);
            stamp.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            // A file rewritten with its old time put back (touch -r, a copy
            // keeping times) still has a new change time.
            stamp.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        }
        stamps.push_back(std::move(stamp));
    }
    ::closedir(dir);
    std::sort(stamps.begin(), stamps.end(), [](const FileStamp& a, const FileStamp& b) { return a.name < b.name; });
    return stamps;
}

std::optional<LabelLibrary> indexed_library(const std::string& path, const std::string& folder,
                                            const std::vector<FileStamp>& stamps) {
    if (path.empty()) return std::nullopt;
    const MappedIndex index(path);
    if (!index.mapped()) return std::nullopt;
    return parse_index({index.text()}, folder, stamps);
}

std::optional<LabelLibrary> indexed_library_holding(const std::string& path, const std::string& folder,
                                                    const std::vector<FileStamp>& stamps,
                                                    const std::vector<std::string>& words) {
    if (path.empty()) return std::nullopt;
    const MappedIndex index(path);
    if (!index.mapped()) return std::nullopt;
    const std::optional<IndexParts> parts = parts_of(index.text());
    if (!parts) return std::nullopt;
    std::vector<std::string> lower_words;
    for (const std::string& w : words) lower_words.push_back(ascii_lower(w));
    const std::optional<std::set<std::size_t>> wanted = sheets_for_words(*parts, lower_words);
    if (!wanted) return std::nullopt;
    std::optional<LabelLibrary> some = parse_index(pieces_for(*parts, *wanted), folder, stamps);
    if (!some) return std::nullopt;
    return library_holding(*some, words);
}

bool store_sheet_index(const std::string& path, const std::string& folder, const std::vector<FileStamp>& stamps,
                       const LabelLibrary& library) {
    if (path.empty()) return false;
    std::string text(INDEX_HEADER);
    text += "\nfolder\t" + escaped(folder) + "\n";
    for (const FileStamp& f : stamps)
        text += "file\t" + escaped(f.name) + "\t" + std::to_string(f.size) + "\t" + std::to_string(f.modified_ns) + "\t" +
                std::to_string(f.changed_ns) + "\n";
    std::string search, records;
    for (const LabelSheet& s : library.sheets) {
        search += search_texts(s) + "\t" + std::to_string(records.size()) + "\n";
        records += "sheet\t" + escaped(s.brand) + "\t" + escaped(s.part) + "\t" + escaped(s.description) + "\t" +
                escaped(s.paper) + "\t" + escaped(s.equivalent_of) + "\t" + number(s.page_width) + "\t" +
                number(s.page_height) + "\n";
        for (const LabelKind& k : s.kinds) {
            records += "kind\t" + std::to_string(shape_number(k.shape)) + "\t" + number(k.width) + "\t" +
                    number(k.height) + "\t" + number(k.corner) + "\t" + number(k.hole) + "\t" + number(k.margin) + "\n";
            for (const LabelLayout& l : k.layouts)
                records += "layout\t" + std::to_string(l.nx) + "\t" + std::to_string(l.ny) + "\t" + number(l.x0) + "\t" +
                        number(l.y0) + "\t" + number(l.dx) + "\t" + number(l.dy) + "\n";
        }
    }
    const std::size_t tail = records.size();
    for (const SkippedTemplate& s : library.skipped)
        records += "skipped\t" + escaped(s.file) + "\t" + escaped(s.sheet) + "\t" + escaped(s.reason) + "\n";
    records += "end\n";
    text += "search\t" + std::to_string(search.size()) + "\t" + std::to_string(tail) + "\n" + search + records;

    // Made under a name of its own beside the index, then renamed over it:
    // a reader sees the old index or the new one whole.
    const std::size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash);
    for (std::size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        ::mkdir(dir.substr(0, at).c_str(), 0700);
        if (at == std::string::npos) break;
    }
    std::string temp;
    UniqueFd fd = create_unique_file(AT_FDCWD, path + "-", ".tmp", 0600, temp);
    if (!fd.valid()) return false;
    const bool written = write_bytes(fd.get(), text) == 0;
    fd.reset();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

LabelLibrary library_holding(const LabelLibrary& library, const std::vector<std::string>& words) {
    std::vector<std::string> lower_words;
    for (const std::string& w : words) lower_words.push_back(ascii_lower(w));
    auto holds = [&](std::string_view text) {
        const std::string lower = ascii_lower(text);
        return std::any_of(lower_words.begin(), lower_words.end(),
                           [&](const std::string& w) { return !w.empty() && lower.find(w) != std::string::npos; });
    };
    // The sheets that hold a word, and the parts of their makers that
    // share geometry with them, either way.
    std::set<std::string> wanted, related;
    for (const LabelSheet& s : library.sheets) {
        if (!holds(s.brand + " " + s.part + " " + s.paper + " " + s.description + " " + s.equivalent_of)) continue;
        wanted.insert(sheet_key(s.brand, s.part));
        related.insert(sheet_key(s.brand, s.equivalent_of.empty() ? s.part : s.equivalent_of));
    }
    LabelLibrary some;
    some.folder = library.folder;
    for (const LabelSheet& s : library.sheets) {
        const std::string original = sheet_key(s.brand, s.equivalent_of.empty() ? s.part : s.equivalent_of);
        if (wanted.contains(sheet_key(s.brand, s.part)) || related.contains(original) ||
            related.contains(sheet_key(s.brand, s.part)))
            some.sheets.push_back(s);
    }
    for (const SkippedTemplate& s : library.skipped) {
        bool told = false;
        if (!s.sheet.empty()) {
            told = holds(s.sheet + " " + s.reason);
        } else {
            // A whole file skipped is told when its text holds a word, or
            // when it cannot be read as text at all (it may hold anything).
            struct stat st {};
            const bool readable = ::stat(s.file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                                  static_cast<std::size_t>(st.st_size) <= MAX_TEMPLATE_FILE_BYTES;
            const std::optional<std::string> text = readable ? read_whole(s.file) : std::nullopt;
            told = !text || holds(*text);
        }
        if (told) some.skipped.push_back(s);
    }
    return some;
}

}  // namespace kva::platform
