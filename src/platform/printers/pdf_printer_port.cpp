/*
 * Draws the bytes of a printout into a PDF and delivers it only when it is whole, either by
 * renaming a temporary file or as one write to a destination port. The first non-empty write or
 * usable label block starts the job, which settles the sheet or envelope first because the pages
 * are laid out for it; end_job finishes and delivers. A failure while drawing or delivering goes
 * through abandon_job, so the next write starts afresh. Lookups clear their request and leave a
 * result or a problem text in settings_. The paper helpers turn a setting, the system's paper or
 * the locale into a page size.
 */
#include "platform/printers/pdf_printer_port.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <paper.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/shared/device_error.h"
#include "platform/sheets/return_address_file.h"
#include "platform/shared/loaded_library.h"
#include "platform/sheets/label_templates.h"
#include "platform/sheets/sheets_module.h"
#include "platform/shared/unique_file.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

// An unknown sheet in one short line: the name as set and the closest
// sheet there is.
std::string unknown_sheet_cause(const LabelLibrary& library, std::string_view name) {
    std::vector<std::string> names;
    names.reserve(library.sheets.size());
    for (const LabelSheet& sheet : library.sheets) names.push_back(sheet_name(sheet));
    // At most one name is asked for, so the line stays short: "Avery 516" could give: no sheet
    // "Avery 516" (Avery 5160?).
    const std::vector<std::string> close = close_sheet_names(name, names, 1);
    std::string cause = "KORVELLA_LABEL_SHEET: no sheet \"" + std::string(name) + "\"";
    if (!close.empty()) cause += " (" + close.front() + "?)";
    return cause;
}

namespace fs = std::filesystem;

constexpr const char* DEFAULT_STEM = "KVAPRINT";
constexpr const char* PDF_EXTENSION = ".pdf";
constexpr const char* TEMP_SUFFIX = ".part";

[[noreturn]] void fail(const std::string& what) { throw DeviceError(ERR_DEVICE_FAULT, "PDF printer: " + what); }

[[noreturn]] void fail_errno(int error, const std::string& what) { fail(what + ": " + std::strerror(error)); }

// The number glibc keeps for a word-sized locale item such as the paper's
// width, as the `locale` program reads it.
unsigned int locale_word(nl_item item, locale_t locale) {
    char* value = nl_langinfo_l(item, locale);
    unsigned int word = 0;
    // The number sits in the pointer value itself, so its first bytes are copied out and the
    // pointer is never followed.
    std::memcpy(&word, &value, sizeof word);
    return word;
}

PaperSize locale_paper() {
    // The empty name takes the paper category from the environment, whatever locale the program
    // itself has set.
    locale_t locale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return A4_PAPER;
    unsigned int width = locale_word(_NL_PAPER_WIDTH, locale);
    unsigned int height = locale_word(_NL_PAPER_HEIGHT, locale);
    freelocale(locale);
    return width == 216 && height == 279 ? LETTER_PAPER : A4_PAPER;
}

// The number of a numbered printout's name, or -1 when the name is not one.
long number_in(const std::string& name, const std::string& stem, const std::string& extension) {
    std::string head = stem + "-";
    // The length test demands at least one character between head and extension, which also keeps
    // the substr length below from wrapping round. With stem "print" and extension ".pdf",
    // "print-0012.pdf" leaves "0012" and gives 12, while "print-.pdf" gives -1.
    if (name.size() <= head.size() + extension.size() || !name.starts_with(head) || !name.ends_with(extension))
        return -1;
    std::string digits = name.substr(head.size(), name.size() - head.size() - extension.size());
    // Nine digits at most fit a 32-bit long, so stol cannot throw for a long name that somebody
    // else put in the folder.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

// libpaper, loaded when a paper is first looked up rather than at every
// start (most runs print no PDF). Its calls are looked up by name; without
// the library the paper is the locale's. libpaper 1 and 2 keep these calls
// under two sonames.
struct Libpaper {
    decltype(&::paperinit) init;
    decltype(&::paperinfo) info;
    decltype(&::paperpswidth) width;
    decltype(&::paperpsheight) height;
    decltype(&::systempapername) system_name;
};

// The library's calls once it is loaded and initialised, else nullptr.
const Libpaper* libpaper() {
    // The lambda runs once, at the first call, and its outcome is kept either way: a library that
    // could not be loaded is not tried again in this run.
    static const Libpaper* const loaded = []() -> const Libpaper* {
        void* library = open_first({"libpaper.so.1", "libpaper.so.2"});
        if (library == nullptr) return nullptr;
        // Static, because the pointer handed out must outlive the lambda. When a lookup or init
        // fails, the half-filled struct is not given to anyone.
        static Libpaper l;
        if (look_up(library, "paperinit", l.init) && look_up(library, "paperinfo", l.info) &&
            look_up(library, "paperpswidth", l.width) && look_up(library, "paperpsheight", l.height) &&
            look_up(library, "systempapername", l.system_name) && l.init() == 0)
            return &l;
        dlclose(library);
        return nullptr;
    }();
    return loaded;
}

// A paper that libpaper knows by this name ("a4", "Letter", "legal", ...).
std::optional<PaperSize> libpaper_paper(const char* name) {
    if (name == nullptr || *name == '\0') return std::nullopt;
    const Libpaper* l = libpaper();
    if (l == nullptr) return std::nullopt;
    const struct paper* info = l->info(name);
    if (info == nullptr) return std::nullopt;
    // Both measures are in points, 72 to the inch, like the other paper sizes here.
    return PaperSize{l->width(info), l->height(info)};
}

// The system's paper as libpaper has it (PAPERSIZE, then the file PAPERCONF
// or /etc/papersize); nothing when none is set or it names no paper.
std::optional<PaperSize> system_paper() {
    const Libpaper* l = libpaper();
    if (l == nullptr) return std::nullopt;
    char* name = l->system_name();
    if (name == nullptr) return std::nullopt;
    std::optional<PaperSize> paper = libpaper_paper(name);
    // systempapername allocates the name for its caller, so it is freed here, after the lookup has
    // used it.
    std::free(name);
    return paper;
}

std::string paper_name(PaperSize paper) {
    // Sizes less than half a point apart count as the same paper, so rounding does not hide a
    // known name.
    auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
    if (near(paper.width, A4_PAPER.width) && near(paper.height, A4_PAPER.height)) return "A4";
    if (near(paper.width, LETTER_PAPER.width) && near(paper.height, LETTER_PAPER.height)) return "US Letter";
    char size[64];
    // Points become millimetres: 612 by 1008 points is 8.5 by 14 inches and reads "216 x 356 mm".
    std::snprintf(size, sizeof size, "%.0f x %.0f mm", paper.width / 72 * 25.4, paper.height / 72 * 25.4);
    return size;
}

}  // namespace

// Tries the named paper first, then the system's, then the locale's, so a paper always comes back.
// problem is written only for a non-empty name that was not found; otherwise the caller's text
// stays as it was.
PaperSize paper_from_setting(const char* setting, std::string& problem) {
    if (std::optional<PaperSize> paper = libpaper_paper(setting)) return *paper;
    std::optional<PaperSize> system = system_paper();
    PaperSize paper = system ? *system : locale_paper();
    if (setting != nullptr && *setting != '\0') {
        problem = std::string("KORVELLA_PAPER \"") + setting + "\" is no paper size (paperconf -a lists them); " +
                  paper_name(paper) + (system ? " (the system's paper)" : " (the locale's paper)") + " was used";
    }
    return paper;
}

PdfPrinterPort::PdfPrinterPort(PdfPrinterSettings settings) : settings_(std::move(settings)) {
    if (settings_.write_file == nullptr) settings_.write_file = ::write;
    const std::string& path = settings_.path;
    std::error_code error;
    fs::path p(path);
    // A trailing slash means a folder even when none exists, and open then reports it missing.
    // Exact naming skips this branch, since its path is always the file itself.
    if (settings_.naming == PdfNaming::numbered && (path.ends_with('/') || fs::is_directory(p, error))) {
        folder_ = path;
        stem_ = DEFAULT_STEM;
        extension_ = PDF_EXTENSION;
    } else {
        folder_ = p.parent_path().string();
        std::string name = p.filename().string();
        std::string extension = p.extension().string();
        // Only a PDF extension is split off, in the letter case it was given: "out/print.PDF"
        // gives stem "print" and extension ".PDF". Another ending stays in the stem, so
        // "report.v2" is numbered as "report.v2-0001.pdf".
        if (ascii_lower(extension) == PDF_EXTENSION && !p.stem().empty()) {
            extension_ = extension;
            stem_ = p.stem().string();
        } else {
            extension_ = PDF_EXTENSION;
            stem_ = name.empty() ? DEFAULT_STEM : name;
        }
    }
    // A bare file name has no parent path. The dot stands for the current folder, because the
    // folder checks in open would fail on an empty path.
    if (folder_.empty()) folder_.push_back('.');
}

PdfPrinterPort::~PdfPrinterPort() {
    try {
        close();
    } catch (const DeviceError&) {
        // Nobody is left to tell; close() threw the printout away.
    }
}

void PdfPrinterPort::open() {
    if (settings_.destination) {
        settings_.destination->open();
        open_ = true;
        return;
    }
    std::error_code error;
    if (!fs::is_directory(folder_, error)) fail("no folder " + folder_);
    // Creating, renaming and removing files in a folder takes both write and search permission on
    // it.
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) fail_errno(errno, folder_);
    // An early refusal, before anything is printed. The result is dropped here, and name_printout
    // checks again just before it replaces the file.
    if (settings_.naming == PdfNaming::exact) checked_path();
    open_ = true;
}

OutputCheck PdfPrinterPort::checked_path() const {
    OutputCheck check = check_output(settings_.path);
    if (check.bar == OutputBar::held || (check.bar == OutputBar::name_file && !settings_.replace_name_file))
        fail(settings_.path + ": " + output_bar_words(check.bar) + "; it is not replaced");
    return check;
}

void PdfPrinterPort::set_job_title(std::string_view title) {
    // start_job reads title_, so a title set in the middle of a printout reaches the PDF of the
    // next one, while the destination is told at once.
    title_ = title;
    if (settings_.destination) settings_.destination->set_job_title(title);
}

void PdfPrinterPort::start_job() {
    if (!open_) fail("printer not open");
    look_up_sheet();  // the printout is made with its sheet
    on_sheet_ = false;
    // Envelopes, else the sheet's labels, else line-printer pages.
    std::optional<LabelPages> labels = settings_.envelope;
    if (!labels && settings_.sheet) labels = sheet_pages(*settings_.sheet, settings_.label_style);
    if (!labels) {
        labels.emplace();
        labels->style = settings_.label_style;  // its offset moves every page
    }
    labels->barcode = settings_.barcode;
    if (settings_.destination) {
        pdf_.clear();
        // The PDF for a destination is gathered in memory, so nothing reaches the destination
        // until end_job knows that the drawing succeeded.
        PdfSink sink = [this](const unsigned char* data, std::size_t size) {
            pdf_.append(reinterpret_cast<const char*>(data), size);
            return true;
        };
        printout_ = make_pdf_printout(std::move(sink), settings_.paper, labels ? &*labels : nullptr);
        if (!title_.empty()) printout_->set_title(title_);
        return;
    }
    // Made as every other file is, 0666 less the umask, under a name no
    // other file has.
    std::string path;
    // The temporary file lies in the target folder because rename cannot move a file to another
    // file system. Its ".part" ending also keeps number_in from counting it as a finished
    // printout.
    fd_ = create_unique_file(AT_FDCWD, (fs::path(folder_) / (stem_ + "-")).string(), TEMP_SUFFIX, 0666, path);
    if (!fd_.valid()) {
        if (errno == EEXIST) fail(folder_ + ": no temporary name free");
        fail_errno(errno, folder_);
    }
    temp_path_ = path;
    auto write_file = settings_.write_file;
    const int out = fd_.get();
    // Write may take only part of the data: if 4096 of 8192 bytes go out, the loop moves on by
    // 4096 and sends the rest. An interrupted call is repeated. A call that takes nothing sets no
    // errno, so the disk-full error is put there; without it the loop would spin or an old error
    // would be reported.
    PdfSink sink = [write_file, out](const unsigned char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = write_file(out, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // The temporary file exists from here on, so an exception of whatever type has to remove it
    // before it travels on.
    try {
        printout_ = make_pdf_printout(std::move(sink), settings_.paper, labels ? &*labels : nullptr);
        if (!title_.empty()) printout_->set_title(title_);
    } catch (...) {
        abandon_job();
        throw;
    }
}

// The printout goes first, since its sink still refers to pdf_ or to the open descriptor. An empty
// temp_path_ means that there is no file to remove, either because none was made or because it has
// been renamed. Calling this again, or with no job going, does nothing further.
void PdfPrinterPort::abandon_job() {
    printout_.reset();
    pdf_.clear();
    pdf_.shrink_to_fit();
    fd_.reset();
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

void PdfPrinterPort::write(std::string_view bytes) {
    if (bytes.empty()) return;
    // This stands outside the try block because start_job clears up after its own failures.
    if (!printout_) start_job();
    try {
        printout_->write(bytes);
    } catch (const DeviceError&) {
        abandon_job();
        throw;
    }
}

void PdfPrinterPort::look_up_envelope() {
    // The request is copied and cleared before the work, so a failed lookup is not repeated by
    // start_job or by the next label block.
    const EnvelopeRequest request = *settings_.envelope_request;
    settings_.envelope_request.reset();
    std::optional<Envelope> envelope = standard_envelope(request.name);
    std::vector<NamedPaper> papers;
    if (!envelope && !request.folder.empty()) {
        try {
            papers = load_paper_sizes(request.folder);
        } catch (const SheetsModuleError& e) {
            // The library's envelopes cannot be known: that is the problem.
            settings_.sheet_problem = std::string("KORVELLA_ENVELOPE: ") + e.what();
            settings_.sheet_cause = "KORVELLA_ENVELOPE: no sheets module";
            return;
        } catch (const LabelSheetError&) {
            // Without the library only the standard sizes are known.
        }
        // After a LabelSheetError papers is empty, and the name then ends up in the message below
        // that lists the known sizes.
        envelope = library_envelope(request.name, papers);
    }
    if (!envelope) {
        std::string sizes;
        for (const std::string& name : envelope_names(papers)) sizes += (sizes.empty() ? "" : ", ") + name;
        settings_.sheet_problem = "KORVELLA_ENVELOPE: no envelope \"" + request.name + "\"; the sizes are " + sizes;
        settings_.sheet_cause = "KORVELLA_ENVELOPE: no envelope \"" + request.name + "\" (#10, Monarch, DL, C5, C6)";
        return;
    }
    std::vector<std::string> return_address;
    if (!request.return_address_file.empty()) {
        std::string why;
        std::optional<std::vector<std::string>> lines = read_return_address(request.return_address_file, why);
        // An unreadable address file leaves envelope unset although the size was found, so label
        // blocks fail instead of printing envelopes without the return address.
        if (!lines) {
            settings_.sheet_problem = "KORVELLA_RETURN_ADDRESS: " + request.return_address_file + ": " + why;
            settings_.sheet_cause = "KORVELLA_RETURN_ADDRESS: " + why;
            return;
        }
        return_address = std::move(*lines);
    }
    settings_.envelope = envelope_pages(*envelope, envelope_zones(*envelope, request.country), settings_.label_style,
                                        std::move(return_address));
}

void PdfPrinterPort::look_up_sheet() {
    if (settings_.envelope_request) {
        look_up_envelope();
        return;
    }
    if (!settings_.sheet_request) return;
    const LabelSheetRequest request = *settings_.sheet_request;
    settings_.sheet_request.reset();
    auto note_skipped = [this](const std::vector<SkippedTemplate>& skipped) {
        for (const SkippedTemplate& s : skipped) settings_.skipped_templates.push_back(describe(s));
    };
    // Declared outside the try block so that the handler can tell the two failures apart: an empty
    // library means that loading failed, a filled one that the sheet's name was not in it.
    std::optional<LabelLibrary> library;
    try {
        library = load_label_library_for_sheet(request.folder, request.name);
        note_skipped(library->skipped);
        settings_.sheet = find_label_sheet(*library, request.name);
        // The first label must be one of the sheet's.
        const std::size_t labels = placed_labels(*settings_.sheet).size();
        std::string start = settings_.label_start_problem, start_cause = "KORVELLA_LABEL_START: not a label number";
        // A problem noted earlier for the setting wins over this range check. On a sheet of 30
        // labels, a first label of 30 passes, and 31 gives the cause "1 to 30 on this sheet".
        if (start.empty() && static_cast<std::size_t>(settings_.label_style.first_label) > labels) {
            start = "KORVELLA_LABEL_START=" + std::to_string(settings_.label_style.first_label) + ": " +
                    sheet_name(*settings_.sheet) + " has " + std::to_string(labels) + " labels a sheet";
            start_cause = "KORVELLA_LABEL_START: 1 to " + std::to_string(labels) + " on this sheet";
        }
        if (!start.empty()) {
            // Without the sheet, ordinary text still prints on line-printer pages, while label
            // blocks fail with the problem text.
            settings_.sheet.reset();
            settings_.sheet_problem = start;
            settings_.sheet_cause = start_cause;
        }
    } catch (const LabelSheetError& e) {
        note_skipped(e.skipped);
        settings_.sheet_problem = std::string("KORVELLA_LABEL_SHEET: ") + e.what();
        // The causes are tested from the most basic one up: no module, then a library without this
        // sheet, then no folder set, and last a folder that yielded no sheets.
        if (dynamic_cast<const SheetsModuleError*>(&e) != nullptr) {
            settings_.sheet_cause = "KORVELLA_LABEL_SHEET: no sheets module";
        } else if (library) {
            settings_.sheet_cause = unknown_sheet_cause(*library, request.name);
        } else if (request.folder.empty()) {
            settings_.sheet_cause = "KORVELLA_LABEL_TEMPLATES: not set, no glabels-data";
        } else {
            settings_.sheet_cause = "KORVELLA_LABEL_TEMPLATES: no sheets in " + request.folder;
        }
    }
}

void PdfPrinterPort::begin_label_block(int lines) {
    // The lookup must come before both tests, since it is what fills in the sheet, the envelope or
    // the problem. With none of the three, the block is left alone and no job starts.
    look_up_sheet();
    if (!settings_.sheet_problem.empty()) fail(settings_.sheet_problem);
    if (!settings_.sheet && !settings_.envelope) return;
    if (!printout_) start_job();
    // Set after start_job, which clears it for each new printout. end_job reads it to choose the
    // media.
    on_sheet_ = true;
    try {
        printout_->begin_label_block(lines);
    } catch (const DeviceError&) {
        abandon_job();
        throw;
    }
}

std::string PdfPrinterPort::final_name_for(long number) const {
    if (settings_.naming == PdfNaming::exact) return settings_.path;
    char digits[16];
    // Four digits are the least, not the limit: 7 becomes "0007" and 12345 stays as it is.
    std::snprintf(digits, sizeof digits, "%04ld", number);
    return (fs::path(folder_) / (stem_ + "-" + digits + extension_)).string();
}

void PdfPrinterPort::name_printout() {
    // The data is forced to disk before the file gets its name, so a crash cannot leave a finished
    // name on an incomplete PDF. Write errors that the system held back also show up here, while
    // the printout can still be thrown away.
    if (::fsync(fd_.get()) != 0) fail_errno(errno, temp_path_);
    fd_.reset();
    if (settings_.naming == PdfNaming::exact) {
        // Held locked from the check to the rename: no program opens it between.
        const OutputCheck check = checked_path();
        if (::rename(temp_path_.c_str(), settings_.path.c_str()) != 0) fail_errno(errno, settings_.path);
        last_file_ = settings_.path;
        // The temporary name is gone after the rename. Forgetting it keeps a later abandon_job
        // from unlinking a file of that name.
        temp_path_.clear();
        return;
    }
    // One more than the highest number there, never over an existing file.
    long number = 0;
    std::error_code error;
    // A failed scan only ends the search early. The number may then be too low, but the rename
    // below still refuses names that are taken.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
        number = std::max(number, number_in(it->path().filename().string(), stem_, extension_));
    // With 0001 and 0007 in the folder the first try is 0008, so gaps are not filled. If another
    // program takes that name in the meantime, the rename reports EEXIST and 0009 is tried; other
    // errors end the printout.
    for (++number;; ++number) {
        std::string name = final_name_for(number);
        const int renamed = rename_without_replacing(AT_FDCWD, temp_path_, name);
        if (renamed == 0) {
            last_file_ = name;
            temp_path_.clear();
            return;
        }
        if (renamed != EEXIST) fail_errno(renamed, name);
    }
}

void PdfPrinterPort::end_job() {
    if (!printout_) return;  // Nothing was printed.
    try {
        printout_->finish();
        barcode_tally_ += printout_->barcodes();
        const std::string font_note = printout_->font_note();
        // The port can make many printouts with the same missing font, so a note already in the
        // text is not added again.
        if (!font_note.empty() && settings_.label_problem.find(font_note) == std::string::npos)
            settings_.label_problem += (settings_.label_problem.empty() ? "" : "\n") + font_note;
        // The drawing object and its sink go before the file is closed or the PDF is sent on.
        printout_.reset();
        if (settings_.destination) {
            // The media the job's pages are on: an envelope (named short
            // edge first, as media are, though it is printed across), the
            // sheet, or the paper of line-printer pages.
            PaperSize paper = settings_.paper;
            // A sheet may be set although this job held only plain text; on_sheet_ then keeps the
            // ordinary paper. An envelope page of 684 by 297 points is handed on as 297 by 684.
            if (on_sheet_ && settings_.envelope)
                paper = {std::min(settings_.envelope->page_width, settings_.envelope->page_height),
                         std::max(settings_.envelope->page_width, settings_.envelope->page_height)};
            else if (on_sheet_ && settings_.sheet)
                paper = {settings_.sheet->page_width, settings_.sheet->page_height};
            PrinterPort& out = *settings_.destination;
            // The paper must be set before the write, because a CUPS destination starts its job,
            // media included, with the first bytes it gets.
            out.set_job_paper(paper.width, paper.height);
            out.write(pdf_);
            abandon_job();  // the PDF is the destination's now
            out.end_job();
        } else {
            name_printout();
        }
    } catch (const DeviceError&) {
        abandon_job();
        throw;
    }
}

void PdfPrinterPort::close() {
    // Cleared first, so the port counts as closed even when end_job throws. Finishing a printout
    // does not look at this flag; only starting one does.
    open_ = false;
    end_job();
}

}  // namespace kva::platform
