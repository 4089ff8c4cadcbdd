#include "namefile/read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "namefile/name_index.h"
#include "namefile/name_record.h"
#include "platform/shared/device_error.h"

namespace kva::namefile {

namespace {

using platform::RECORD_BYTES;

constexpr int MAX_BLOCKS = MAX_INDEX_RECORDS;  // 95
const int MAX_RECORDS = record_number_of_slot(MAX_NAMES);  // 1895

int block_of_record(int record) { return (record - 1) / BLOCK_RECORDS; }

}  // namespace

// The name file with some of its blocks held in memory.
class ReadAheadFile : public platform::RecordFile {
public:
    explicit ReadAheadFile(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}

    // Reads the blocks wanted (by block number) that lie in the file, a
    // run of consecutive ones at a time.
    void read_blocks(const std::vector<bool>& wanted) {
        try {
            const std::int64_t size = file_->size();
            records_ = static_cast<int>(std::min<std::int64_t>((size + RECORD_BYTES - 1) / RECORD_BYTES, MAX_RECORDS));
        } catch (const platform::DeviceError&) {
            return;  // nothing is held: every record is read alone
        }
        if (records_ == 0) return;
        // Room for the whole file; the system gives memory only to the
        // pages that are read into.
        try {
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(records_) * RECORD_BYTES);
        } catch (const std::bad_alloc&) {
            records_ = 0;  // no room: every record is read alone
            return;
        }
        held_.assign(static_cast<std::size_t>(block_of_record(records_) + 1), false);
        const int blocks = static_cast<int>(held_.size());
        for (int first = 0; first < blocks;) {
            if (!wanted[static_cast<std::size_t>(first)]) {
                ++first;
                continue;
            }
            int end = first + 1;
            while (end < blocks && wanted[static_cast<std::size_t>(end)]) ++end;
            if (!read_run(first, end)) {
                for (int b = first; b < end; ++b) read_run(b, b + 1);
            }
            first = end;
        }
    }

    std::unique_ptr<platform::RecordFile> give_back() { return std::move(file_); }

    void read(int record, platform::RecordBytes& out) override {
        if (held(record, 1)) {
            std::copy_n(at(record), RECORD_BYTES, out.begin());
            return;
        }
        file_->read(record, out);
    }
    void read_many(int record, int count, std::uint8_t* out) override {
        if (held(record, count)) {
            std::copy_n(at(record), static_cast<std::size_t>(count) * RECORD_BYTES, out);
            return;
        }
        file_->read_many(record, count, out);
    }
    void write(int record, const platform::RecordBytes& bytes) override {
        forget();
        file_->write(record, bytes);
    }
    void write_many(int record, int count, const std::uint8_t* bytes) override {
        forget();
        file_->write_many(record, count, bytes);
    }
    void sync() override { file_->sync(); }
    std::int64_t size() override { return file_->size(); }
    bool read_only() const override { return file_->read_only(); }
    std::optional<platform::FileId> id() const override { return file_->id(); }

private:
    // Blocks first to end (not included); false when the read failed, and
    // then none of them is held.
    bool read_run(int first, int end) {
        const int first_record = first * BLOCK_RECORDS + 1;
        const int count = std::min(end * BLOCK_RECORDS, records_) - first * BLOCK_RECORDS;
        try {
            file_->read_many(first_record, count, at(first_record));
        } catch (const platform::DeviceError&) {
            return false;
        }
        std::fill(held_.begin() + first, held_.begin() + end, true);
        return true;
    }

    // True when records record to record + count - 1 are all held.
    bool held(int record, int count) const {
        if (count < 1 || record < 1 || record + count - 1 > records_) return false;
        for (int b = block_of_record(record); b <= block_of_record(record + count - 1); ++b)
            if (!held_[static_cast<std::size_t>(b)]) return false;
        return true;
    }
    std::uint8_t* at(int record) { return bytes_.get() + static_cast<std::size_t>(record - 1) * RECORD_BYTES; }

    void forget() {
        bytes_.reset();
        held_.clear();
        records_ = 0;
    }

    std::unique_ptr<platform::RecordFile> file_;
    std::unique_ptr<std::uint8_t[]> bytes_;  // records 1 to records_, where held
    std::vector<bool> held_;                 // by block
    int records_ = 0;
};

ReadingAhead::ReadingAhead(NameIndex& names) : names_(names) {
    NameIndex& n = names_;
    if (!n.file) return;
    std::vector<bool> wanted(MAX_BLOCKS, false);
    bool any = false;
    for (int p = 1; p <= n.name_count; ++p) {
        const int slot = n.at(p).slot;
        if (slot >= 0 || -slot > MAX_NAMES) continue;
        wanted[static_cast<std::size_t>(block_of_record(record_number_of_slot(-slot)))] = true;
        any = true;
    }
    if (!any) return;
    auto file = std::make_unique<ReadAheadFile>(std::move(n.file));
    file_ = file.get();
    n.file = std::move(file);
    file_->read_blocks(wanted);
}

ReadingAhead::~ReadingAhead() {
    NameIndex& n = names_;
    if (file_ != nullptr && n.file.get() == file_) n.file = file_->give_back();
}

}  // namespace kva::namefile
