/*
 * Stands in for the console, keyboard, disk and printer in memory, so that tests can script input,
 * inject faults and look at the results. Disk calls turn a name into a drive-and-name key, pass
 * through a step that counts them and may throw, and then work on a map from key to file bytes. A
 * record handle shares its state with the disk, which watches it through a weak reference: the
 * file counts as open for as long as the handle lives. When a file is taken away behind an open
 * handle, the handle keeps its own copy of the bytes and puts them back on its next write or sync.
 */
#include "support/fake_platform.h"

#include <algorithm>

#include "platform/disk/dos_name.h"
#include "platform/disk/output_check.h"

namespace kva::test {

using platform::DeviceError;
using platform::SCREEN_COLS;
using platform::SCREEN_ROWS;

// ---- console

void FakeConsole::put(int row, int col, std::string_view text, std::uint8_t attr) {
    // Rows and columns count from 1. Text that passes the end of a row runs on into the next, and
    // characters that fall outside the screen are skipped without being counted in writes.
    int i = (row - 1) * SCREEN_COLS + (col - 1);
    for (char c : text) {
        if (i >= 0 && i < SCREEN_ROWS * SCREEN_COLS) {
            cells_[static_cast<std::size_t>(i)] = Cell{static_cast<std::uint8_t>(c), attr};
            ++writes;
        }
        ++i;
    }
}

void FakeConsole::clear(std::uint8_t attr) {
    for (auto& c : cells_) c = Cell{' ', attr};
    writes += SCREEN_ROWS * SCREEN_COLS;
}

void FakeConsole::scroll() {
    // Copying forwards is right for this overlap, since the target lies before the source.
    std::copy(cells_.begin() + SCREEN_COLS, cells_.end(), cells_.begin());
    std::fill(cells_.end() - SCREEN_COLS, cells_.end(), Cell{' ', colours_});
}

void FakeConsole::echo(std::string_view text) {
    for (char c : text) {
        put(row_, col_, std::string_view(&c, 1), colours_);
        // The wrap comes as soon as the last column is filled, so the cursor never rests beyond
        // it, and filling the bottom row scrolls at once.
        if (++col_ > SCREEN_COLS) new_line();
    }
}

void FakeConsole::new_line() {
    col_ = 1;
    if (++row_ > SCREEN_ROWS) {
        row_ = SCREEN_ROWS;
        scroll();
    }
}

const FakeConsole::Cell& FakeConsole::cell(int row, int col) const {
    // Only a position outside the whole screen throws. A column past the row's end reads from the
    // next row, which lets text_at() cross rows.
    return cells_.at(static_cast<std::size_t>((row - 1) * SCREEN_COLS + (col - 1)));
}

std::string FakeConsole::row_text(int row) const { return text_at(row, 1, SCREEN_COLS); }

std::string FakeConsole::text_at(int row, int col, int n) const {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(cell(row, col + i).ch);
    return out;
}

std::uint8_t FakeConsole::attr_at(int row, int col) const { return cell(row, col).attr; }

// ---- keyboard

platform::Key FakeKeyboard::read_key() {
    while (!keys.empty() && keys.front() == WAIT_MARK) keys.pop_front();
    // A blocking read passes over wait marks, and ScriptEnd is what stops a program that asks for
    // more keys than the script holds.
    if (keys.empty()) throw ScriptEnd();
    platform::Key k = keys.front();
    keys.pop_front();
    return k;
}

std::optional<platform::Key> FakeKeyboard::poll_key() {
    ++polls;
    // The mark stays in the queue, so polling finds nothing until read_key() removes it. With A,
    // mark, B queued, a poll gives A, later polls give nothing, and read_key() gives B.
    if (keys.empty() || keys.front() == WAIT_MARK) return std::nullopt;
    platform::Key k = keys.front();
    keys.pop_front();
    return k;
}

FakeKeyboard& FakeKeyboard::type(std::string_view text) {
    for (char c : text) keys.push_back(platform::Key::character(static_cast<std::uint8_t>(c)));
    return *this;
}

// ---- disk

namespace {

class FakeRecordFile : public platform::RecordFile {
public:
    FakeRecordFile(FakeDisk& disk, std::shared_ptr<FakeOpenFile> file) : disk_(disk), file_(std::move(file)) {
        // The disk's entry does not keep the file open; it expires when this handle, the owner, is
        // destroyed.
        disk_.open_files.push_back(file_);
    }

    void read(int record, platform::RecordBytes& out) override {
        disk_.step();
        if (auto bad = disk_.unreadable.find({file_->key, record}); bad != disk_.unreadable.end())
            throw DeviceError(bad->second, "unreadable record");
        // Bytes beyond the end of the file read as zeros and raise no error. Records count from 1,
        // so record 3 starts at twice RECORD_BYTES.
        out.fill(0);
        const std::string& b = bytes();
        std::size_t start = static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
        for (std::size_t i = 0; i < out.size() && start + i < b.size(); ++i)
            out[i] = static_cast<std::uint8_t>(b[start + i]);
    }

    void write(int record, const platform::RecordBytes& bytes) override {
        disk_.step();
        if (file_->read_only) throw DeviceError(platform::ERR_WRITE_PROTECTED, "opened read-only");
        // This must come before bytes() is called, which would otherwise pick the orphan copy
        // instead of the file on the disk.
        if (file_->detached) disk_.put_back(*file_);
        std::string& b = this->bytes();
        std::size_t start = static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
        // Writing record 3 of an empty file makes it three records long, the first two all zeros.
        if (b.size() < start + bytes.size()) b.resize(start + bytes.size(), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) b[start + i] = static_cast<char>(bytes[i]);
    }

    void sync() override {
        disk_.step();
        if (file_->detached && !file_->read_only) disk_.put_back(*file_);
    }
    std::int64_t size() override { return static_cast<std::int64_t>(bytes().size()); }
    bool read_only() const override { return file_->read_only; }
    std::optional<platform::FileId> id() const override { return platform::FileId{0, file_->id}; }

private:
    std::string& bytes() { return file_->detached ? file_->orphan : disk_.files[file_->key]; }

    FakeDisk& disk_;
    std::shared_ptr<FakeOpenFile> file_;
};

}  // namespace

std::string FakeDisk::key(const std::string& name) {
    platform::DosName n = platform::parse_dos_name(name);
    return std::string(1, n.drive ? n.drive : 'A') + ":" + n.name;
}

std::string FakeDisk::where(const std::string& name) const {
    std::string k = key(name);
    // If B is mapped to A, B:NAMES and A:NAMES become the same key, so open, held and read-only
    // checks see one file.
    if (auto folder = same_folder.find(k[0]); folder != same_folder.end()) k[0] = folder->second;
    return k;
}

void FakeDisk::step() {
    // The call is counted even when it then fails. A countdown of 2 lets two calls pass, fails the
    // third and disarms itself, while always_number_ fails every call until it is changed.
    ++operations;
    if (always_number_ != 0) throw DeviceError(always_number_, "injected fault");
    if (fail_countdown_ >= 0) {
        if (fail_countdown_ == 0) {
            fail_countdown_ = -1;
            throw DeviceError(fail_number_, "injected fault");
        }
        --fail_countdown_;
    }
}

std::uint64_t FakeDisk::id_for(const std::string& k) {
    auto [it, fresh] = ids_.try_emplace(k, next_id_);
    if (fresh) ++next_id_;
    return it->second;
}

std::shared_ptr<FakeOpenFile> FakeDisk::open_here(const std::string& k) {
    std::erase_if(open_files, [](const auto& f) { return f.expired(); });
    for (const auto& f : open_files)
        if (auto file = f.lock(); file && !file->detached && file->key == k) return file;
    return nullptr;
}

void FakeDisk::drop(const std::string& k) {
    for (const auto& f : open_files) {
        if (auto file = f.lock(); file && !file->detached && file->key == k) {
            // The bytes are copied, not moved, because several read-only handles may share the
            // file and each needs its own.
            file->orphan = files[k];
            file->detached = true;
        }
    }
    files.erase(k);
    ids_.erase(k);
}

void FakeDisk::put_back(FakeOpenFile& file) {
    if (files.count(file.key) != 0) throw DeviceError(platform::ERR_NOT_READY, "another file has taken its name");
    files[file.key] = std::move(file.orphan);
    file.orphan.clear();
    file.detached = false;
    // drop() discarded the old identity, so the file comes back under a new one.
    file.id = id_for(file.key);
}

void FakeDisk::remove_behind(const std::string& name) { drop(where(name)); }

void FakeDisk::replace_behind(const std::string& name, std::string bytes) {
    const std::string k = where(name);
    drop(k);
    files[k] = std::move(bytes);
}

namespace {
void check_drive(const FakeDisk& d, const std::string& k) {
    if (d.drives.find(k[0]) == std::string::npos) throw DeviceError(platform::ERR_NOT_READY, "drive not ready");
}
}  // namespace

std::unique_ptr<platform::RecordFile> FakeDisk::open_records(const std::string& name) {
    // The drive is checked as typed, before same_folder maps it to another letter.
    check_drive(*this, key(name));
    std::string k = where(name);
    step();
    if (read_only.count(k) != 0 && files.count(k) == 0)
        throw DeviceError(platform::ERR_WRITE_PROTECTED, "write-protected");
    const bool only_reading = read_only.count(k) != 0;
    auto here = open_here(k);
    // Several handles may share a file only when all are read-only; any other second open is
    // refused.
    if (held_elsewhere.count(k) != 0 || (here && !(here->read_only && only_reading)))
        throw DeviceError(platform::ERR_IN_USE, "in use");
    files.try_emplace(k);
    auto file = std::make_shared<FakeOpenFile>(FakeOpenFile{k, id_for(k), only_reading, false, {}});
    return std::make_unique<FakeRecordFile>(*this, std::move(file));
}

// No step() here, so asking for an identity neither counts as an operation nor uses up a planned
// fault.
std::optional<platform::FileId> FakeDisk::id_of(const std::string& name) {
    try {
        std::string k = where(name);
        if (drives.find(key(name)[0]) == std::string::npos || files.count(k) == 0) return std::nullopt;
        return platform::FileId{0, id_for(k)};
    } catch (const DeviceError&) {
        return std::nullopt;
    }
}

void FakeDisk::test_open(const std::string& name) {
    check_drive(*this, key(name));
    std::string k = where(name);
    step();
    if (!files.count(k)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
}

std::string FakeDisk::read_file(const std::string& name) {
    check_drive(*this, key(name));
    std::string k = where(name);
    step();
    auto it = files.find(k);
    if (it == files.end()) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
    return it->second;
}

// A new file takes the name, as through a temporary file and a rename.
void FakeDisk::write_file(const std::string& name, std::string_view bytes) {
    check_drive(*this, key(name));
    std::string k = where(name);
    step();
    // As on a real disk: a name file, or a file held open, is not replaced.
    bool open_here = false;
    for (auto& f : open_files)
        if (auto file = f.lock(); file && !file->detached && file->key == k) open_here = true;
    if (held_elsewhere.count(k) != 0 || open_here ||
        (files.count(k) != 0 && platform::has_name_file_tag(files[k])))
        throw DeviceError(platform::ERR_IN_USE, name + ": a name file or in use");
    // Dropping the old file also forgets its identity, so the replacement counts as a different
    // file.
    if (files.count(k) != 0) drop(k);
    files[k] = std::string(bytes);
}

void FakeDisk::rename(const std::string& old_name, const std::string& new_name) {
    check_drive(*this, key(old_name));
    check_drive(*this, key(new_name));
    std::string o = where(old_name), typed = where(new_name);
    // On the old name's drive: the folder of the drive typed with it.
    std::string n = o.substr(0, 2) + typed.substr(2);
    step();
    if (!files.count(o)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
    if (held_elsewhere.count(o) != 0) throw DeviceError(platform::ERR_IN_USE, "in use");
    // Renaming A:OLD to B:NEW aims at A:NEW, yet both A:NEW and B:NEW must be free.
    if (files.count(n) || files.count(typed)) throw DeviceError(platform::ERR_FILE_EXISTS, "file exists");
    // The identity moves with the file, and the loop below gives open handles the new key, so they
    // go on reaching the same bytes.
    const std::uint64_t id = id_for(o);
    files[n] = std::move(files[o]);
    files.erase(o);
    ids_.erase(o);
    ids_[n] = id;
    for (auto& f : open_files)
        if (auto file = f.lock(); file && !file->detached && file->key == o) file->key = n;
}

void FakeDisk::remove(const std::string& name) {
    check_drive(*this, key(name));
    std::string k = where(name);
    step();
    if (!files.count(k)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
    if (held_elsewhere.count(k) != 0 || open_here(k)) throw DeviceError(platform::ERR_IN_USE, "in use");
    files.erase(k);
    ids_.erase(k);
}

std::vector<std::string> FakeDisk::list(char drive) {
    check_drive(*this, std::string(1, drive));
    step();
    char folder = drive;
    if (auto f = same_folder.find(drive); f != same_folder.end()) folder = f->second;
    std::vector<std::string> out;
    for (const auto& [k, v] : files)
        if (k[0] == folder) out.push_back(k.substr(2));
    if (out.empty()) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "no files");
    return out;
}

// ---- printer

void FakePrinter::open() {
    if (fail_open) throw DeviceError(platform::ERR_DEVICE_FAULT, "printer cannot be opened");
    open_ = true;
}

void FakePrinter::write(std::string_view bytes) {
    if (!open_) throw DeviceError(platform::ERR_DEVICE_FAULT, "printer not open");
    if (fail_writes) throw DeviceError(platform::ERR_DEVICE_TIMEOUT, "printer time-out");
    for (char c : bytes) {
        // The limit counts all output so far, not this call alone. With a limit of 3 and nothing
        // printed, HELLO leaves HEL in the output and throws; the limit is then cleared, so a
        // retry can go through.
        if (fail_at_byte >= 0 && static_cast<long>(output.size()) >= fail_at_byte) {
            fail_at_byte = -1;
            throw DeviceError(platform::ERR_OUT_OF_PAPER, "out of paper");
        }
        output += c;
    }
}

}  // namespace kva::test
