#include "support/fake_platform.h"

#include <algorithm>

#include "platform/disk/dos_name.h"

namespace kva::test {

using platform::DeviceError;
using platform::SCREEN_COLS;
using platform::SCREEN_ROWS;

// ---- console

void FakeConsole::put(int row, int col, std::string_view text, std::uint8_t attr) {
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
    std::copy(cells_.begin() + SCREEN_COLS, cells_.end(), cells_.begin());
    std::fill(cells_.end() - SCREEN_COLS, cells_.end(), Cell{' ', colours_});
}

void FakeConsole::echo(std::string_view text) {
    for (char c : text) {
        put(row_, col_, std::string_view(&c, 1), colours_);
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
    if (keys.empty()) throw ScriptEnd();
    platform::Key k = keys.front();
    keys.pop_front();
    return k;
}

std::optional<platform::Key> FakeKeyboard::poll_key() {
    ++polls;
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
    FakeRecordFile(FakeDisk& disk, std::string key, bool read_only)
        : disk_(disk), key_(std::make_shared<std::string>(std::move(key))), read_only_(read_only) {
        disk_.open_keys.push_back(key_);
    }

    void read(int record, platform::RecordBytes& out) override {
        disk_.step();
        if (auto bad = disk_.unreadable.find({*key_, record}); bad != disk_.unreadable.end())
            throw DeviceError(bad->second, "unreadable record");
        out.fill(0);
        const std::string& b = disk_.files[*key_];
        std::size_t start = static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
        for (std::size_t i = 0; i < out.size() && start + i < b.size(); ++i)
            out[i] = static_cast<std::uint8_t>(b[start + i]);
    }

    void write(int record, const platform::RecordBytes& bytes) override {
        disk_.step();
        if (read_only_) throw DeviceError(platform::ERR_WRITE_PROTECTED, "opened read-only");
        std::string& b = disk_.files[*key_];
        std::size_t start = static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
        if (b.size() < start + bytes.size()) b.resize(start + bytes.size(), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) b[start + i] = static_cast<char>(bytes[i]);
    }

    void sync() override { disk_.step(); }
    std::int64_t size() override { return static_cast<std::int64_t>(disk_.files[*key_].size()); }
    bool read_only() const override { return read_only_; }

private:
    FakeDisk& disk_;
    std::shared_ptr<std::string> key_;
    bool read_only_;
};

}  // namespace

std::string FakeDisk::key(const std::string& name) {
    platform::DosName n = platform::parse_dos_name(name);
    return std::string(1, n.drive ? n.drive : 'A') + ":" + n.name;
}

void FakeDisk::step() {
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

namespace {
void check_drive(const FakeDisk& d, const std::string& k) {
    if (d.drives.find(k[0]) == std::string::npos) throw DeviceError(platform::ERR_NOT_READY, "drive not ready");
}
}  // namespace

std::unique_ptr<platform::RecordFile> FakeDisk::open_records(const std::string& name) {
    std::string k = key(name);
    check_drive(*this, k);
    step();
    if (read_only.count(k) != 0 && files.count(k) == 0)
        throw DeviceError(platform::ERR_WRITE_PROTECTED, "write-protected");
    files.try_emplace(k);
    return std::make_unique<FakeRecordFile>(*this, k, read_only.count(k) != 0);
}

void FakeDisk::test_open(const std::string& name) {
    std::string k = key(name);
    check_drive(*this, k);
    step();
    if (!files.count(k)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
}

std::string FakeDisk::read_file(const std::string& name) {
    std::string k = key(name);
    check_drive(*this, k);
    step();
    auto it = files.find(k);
    if (it == files.end()) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
    return it->second;
}

void FakeDisk::write_file(const std::string& name, std::string_view bytes) {
    std::string k = key(name);
    check_drive(*this, k);
    step();
    files[k] = std::string(bytes);
}

void FakeDisk::rename(const std::string& old_name, const std::string& new_name) {
    std::string o = key(old_name), typed = key(new_name);
    std::string n = o.substr(0, 2) + typed.substr(2);  // on the old name's drive
    check_drive(*this, o);
    check_drive(*this, typed);
    step();
    if (!files.count(o)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
    if (files.count(n) || files.count(typed)) throw DeviceError(platform::ERR_FILE_EXISTS, "file exists");
    files[n] = std::move(files[o]);
    files.erase(o);
    for (auto& open : open_keys)
        if (auto k = open.lock(); k && *k == o) *k = n;
}

void FakeDisk::remove(const std::string& name) {
    std::string k = key(name);
    check_drive(*this, k);
    step();
    if (!files.erase(k)) throw DeviceError(platform::ERR_FILE_NOT_FOUND, "file not found");
}

std::vector<std::string> FakeDisk::list(char drive) {
    check_drive(*this, std::string(1, drive));
    step();
    std::vector<std::string> out;
    for (const auto& [k, v] : files)
        if (k[0] == drive) out.push_back(k.substr(2));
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
        if (fail_at_byte >= 0 && static_cast<long>(output.size()) >= fail_at_byte) {
            fail_at_byte = -1;
            throw DeviceError(platform::ERR_OUT_OF_PAPER, "out of paper");
        }
        output += c;
    }
}

}  // namespace kva::test
