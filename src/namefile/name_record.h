#pragma once
// The name file on disk: 256-byte records in blocks of 20, an index record
// at the head of each block and 19 name records after it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk/disk.h"
#include "platform/disk/output_check.h"

namespace kva::namefile {

constexpr int RECORD_LENGTH = 256;
constexpr int BLOCK_RECORDS = 20;
constexpr int ENTRIES_PER_INDEX_RECORD = 19;
constexpr int INDEX_ENTRY_BYTES = 13;
constexpr int MAX_NAMES = 1800;
constexpr int MAX_INDEX_RECORDS = 95;  // 95 * 19 = 1805 positions
constexpr std::string_view HEADER_TAG = platform::NAME_FILE_TAG;
constexpr std::string_view END_MARK = "|||||";
constexpr std::string_view BAD_MARK = "*BAD*";
constexpr std::string_view DELETED_MARK = "|DEL|";
constexpr int ALPHA_KEY_LENGTH = 5;
constexpr int ZIP_KEY_LENGTH = 6;

// The 13 fields of a name record, in record order.
enum Field : int {
    F_NAME, F_ADD1, F_ADD2, F_ADD3, F_DEAR, F_PHONE, F_MISC1, F_MISC2, F_CODE,
    F_RESERVED_A, F_RESERVED_B, F_ALPHA_KEY, F_ZIP_KEY,
    FIELD_COUNT
};
constexpr std::array<int, FIELD_COUNT> FIELD_WIDTHS = {30, 30, 30, 30, 25, 25, 25, 25, 4, 1, 1, 5, 6};

// Where field f starts in a name record (0-based).
constexpr int field_offset(int f) {
    int offset = 0;
    for (int i = 0; i < f; ++i) offset += FIELD_WIDTHS[static_cast<std::size_t>(i)];
    return offset;
}

struct NameRecord {
    std::array<std::string, FIELD_COUNT> fields;
    std::string& operator[](int f) { return fields[static_cast<std::size_t>(f)]; }
    const std::string& operator[](int f) const { return fields[static_cast<std::size_t>(f)]; }
    void clear() { for (auto& f : fields) f.clear(); }
    bool operator==(const NameRecord&) const = default;
};

// One stored index entry as it lies in an index record.
struct StoredEntry {
    std::int16_t slot = 0;
    std::string alpha_key;  // 5 bytes as stored
    std::string zip_key;    // 6 bytes as stored
};

struct IndexRecord {
    std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD> entries;
    std::string tag;         // bytes 248..254
    std::string first_five;  // bytes 1..5
};

int record_number_of_slot(int slot);
// The number of slots whose records lie within a file of that many bytes.
int slots_in_file(std::int64_t bytes);

// What the record of a slot holds. A record whose NAME starts with a zero
// byte holds no name: never written, or zeroed by damage; its slot is
// free. A deleted name is exactly what the editor writes for one: NAME
// "|DEL|" and blanks, alphabetical key "|DEL|", zip key "|DEL|" and a
// blank. Anything else is a name, also a name that merely begins with
// "|DEL|" or holds the mark as its key (as files written before keys
// were kept clear of the marks may).
enum class SlotContent { empty, deleted, name };
SlotContent slot_content(const std::uint8_t* record);
SlotContent slot_content(const NameRecord& r);

// Byte layouts (no disk involved).
platform::RecordBytes encode_name_record(const NameRecord& r);
// The same, into out (all of its bytes written).
void encode_name_record(const NameRecord& r, platform::RecordBytes& out);
NameRecord decode_name_record(const platform::RecordBytes& bytes);
// The same into a record already there: its fields keep their room, so
// decoding record after record into it allocates nothing.
void decode_name_record(const platform::RecordBytes& bytes, NameRecord& into);
// Entry i (0 to 18) of an index record, its slot stored without the sign
// and its keys cut or padded with blanks to their widths.
void put_index_entry(platform::RecordBytes& out, int i, int slot, std::string_view alpha_key,
                     std::string_view zip_key);
// The tag of an index record, bytes 248..254.
void put_index_tag(platform::RecordBytes& out);
platform::RecordBytes encode_index_record(const std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD>& entries);
IndexRecord decode_index_record(const platform::RecordBytes& bytes);
platform::RecordBytes bad_mark_record();

// Record operations on the open name file; disk failures throw DeviceError.
NameRecord read_name_record(platform::RecordFile& file, int slot);
// The same into a record already there (left as it was when the read fails).
void read_name_record(platform::RecordFile& file, int slot, NameRecord& into);
void write_name_record(platform::RecordFile& file, int slot, const NameRecord& r);
IndexRecord read_index_record(platform::RecordFile& file, int k);
void write_index_record(platform::RecordFile& file, int k,
                        const std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD>& entries);
void write_bad_mark(platform::RecordFile& file);
bool is_name_file(platform::RecordFile& file);

}  // namespace kva::namefile
